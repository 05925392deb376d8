#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// One screen offered for viewing, as listed to the commanding device.
struct SchermoVista {
    enum class Tipo : std::uint8_t { principale = 1, integrato = 2, estesoDaOrvanto = 3, altro = 4 };

    static constexpr std::uint8_t versioneElenco = 1;
    static constexpr std::size_t massimoSchermi = 16;
    static constexpr std::size_t massimoNome = 60; // bytes of UTF-8

    std::uint32_t numero = 0; // never 0 in a list
    Tipo tipo = Tipo::altro;
    bool offerto = false;
    bool principale = false;
    bool duplicato = false;
    std::uint16_t larghezza = 0;
    std::uint16_t altezza = 0;
    std::string nome;

    bool operator==(const SchermoVista&) const = default;

    // The list payload: at most the first 16 screens, names cleaned.
    static std::vector<std::uint8_t> codificaElenco(const std::vector<SchermoVista>& schermi);
    // None unless the whole payload is well formed; names lose invisible
    // and control characters.
    static std::optional<std::vector<SchermoVista>> decodificaElenco(std::span<const std::uint8_t> dati);
    // A name as it goes on the wire: line breaks become spaces, then whole
    // characters leave the end until it fits in 60 bytes.
    static std::string pulisciNome(std::string_view nome);
};

} // namespace orvanto
