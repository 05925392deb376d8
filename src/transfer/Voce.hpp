#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvanto {

// One listed entry of a folder that travels, and the 28-byte big-endian header
// ("KZE1") that opens its entry message, its path's UTF-8 bytes after it.
struct Voce {
    static constexpr std::uint8_t fine = 0;
    static constexpr std::uint8_t cartella = 1;
    static constexpr std::uint8_t file = 2;
    static constexpr std::array<std::uint8_t, 4> magia{'K', 'Z', 'E', '1'};
    static constexpr std::size_t lunghezzaTesta = 28;

    std::uint8_t genere = fine;
    std::string relativo;
    std::int64_t dimensione = 0;
    std::int64_t modificato = 0;
    std::uint16_t permessi = 0;

    struct Testa {
        std::uint8_t genere;
        std::uint16_t lunghezza;
        std::int64_t dimensione;
        std::int64_t modificato;
        std::uint16_t permessi;
        bool operator==(const Testa&) const = default;
    };

    std::array<std::uint8_t, lunghezzaTesta> testa() const;
    // None for a payload shorter than the header or of another magic.
    static std::optional<Testa> leggiTesta(std::span<const std::uint8_t> messaggio);

    bool operator==(const Voce&) const = default;
};

} // namespace orvanto
