#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace orvanto {

// Why the audio path of a stream could not start.
struct ErroreAudio {
    // The UDP socket could not be created, made non-blocking or bound.
    struct Socket {
        std::int32_t numero = 0;
        bool operator==(const Socket&) const = default;
    };
    // An address given to the audio path is not a valid IPv4 address.
    struct Indirizzo {
        std::string testo;
        bool operator==(const Indirizzo&) const = default;
    };
    // The stream's key was registered before.
    struct ChiaveGiaUsata {
        bool operator==(const ChiaveGiaUsata&) const = default;
    };

    std::variant<Socket, Indirizzo, ChiaveGiaUsata> caso;

    static ErroreAudio socket(std::int32_t numero) { return {Socket{numero}}; }
    static ErroreAudio indirizzo(std::string testo) { return {Indirizzo{std::move(testo)}}; }
    static ErroreAudio chiaveGiaUsata() { return {ChiaveGiaUsata{}}; }

    bool operator==(const ErroreAudio&) const = default;

    // As logs show it: "socket(99)", "indirizzo(<text>)", "chiaveGiaUsata".
    std::string testo() const {
        if (const auto* s = std::get_if<Socket>(&caso)) return "socket(" + std::to_string(s->numero) + ")";
        if (const auto* i = std::get_if<Indirizzo>(&caso)) return "indirizzo(" + i->testo + ")";
        return "chiaveGiaUsata";
    }
};

} // namespace orvanto
