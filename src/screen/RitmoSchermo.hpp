#pragma once

#include <cstdint>

namespace orvanto {

// Whether the screen Mac draws what it decodes: five bad seconds in a row
// (fewer drawn than 90 % of at least 20 decoded) turn `affanno` on, five
// good ones turn it off again; a second of fewer decoded frames says nothing.
struct RitmoSchermo {
    static constexpr int minimoDecodificati = 20;
    static constexpr double quota = 0.9;
    static constexpr int secondiDiFila = 5;

    bool affanno = false;
    int brutti = 0;
    int buoni = 0;

    // One second's counts; true when `affanno` changed.
    bool aggiorna(int decodificati, int disegnati);
    void azzera() { *this = {}; }

    // What a `ritmo` signal carries: bit 0 affanno, bits 4-15 the frames
    // drawn and bits 16-27 the frames decoded in the last second, each count
    // clamped to 0-4095.
    struct Letta {
        bool affanno = false;
        int disegnati = 0;
        int decodificati = 0;
        bool operator==(const Letta&) const = default;
    };
    static std::uint32_t parola(bool affanno, int disegnati, int decodificati);
    static Letta leggiParola(std::uint32_t parola);
};

} // namespace orvanto
