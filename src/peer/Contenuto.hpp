#pragma once

#include "peer/Messaggio.hpp"
#include "peer/SchermoVista.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace orvanto {

// What one sealed frame of a control link carries.
struct Contenuto {
    struct Appunti {
        std::string testo;
        bool operator==(const Appunti&) const = default;
    };
    struct Identita {
        std::vector<std::uint8_t> chiave; // identity public key, 32 bytes
        std::vector<std::uint8_t> firma;  // signature, 64 bytes
        std::string nome;
        bool operator==(const Identita&) const = default;
    };
    struct SchermiVista {
        std::vector<SchermoVista> schermi;
        bool operator==(const SchermiVista&) const = default;
    };

    // The longest clipboard text one sealed frame carries: its payload,
    // rounded up to 256 bytes, stays within 65,535.
    static constexpr std::size_t massimoAppunti = 65277;
    // The name an identity shows when it sends none usable.
    static constexpr const char* nomeSconosciuto = "Mac sconosciuto";
    static constexpr std::size_t massimoNome = 60; // user-perceived characters

    std::variant<Messaggio, Appunti, Identita, SchermiVista> caso;
    bool operator==(const Contenuto&) const = default;

    // The plaintext of one sealed frame. Clipboard text beyond massimoAppunti
    // has none (its length would not fit the 16-bit trailer): std::length_error,
    // so senders refuse such text before it gets here.
    std::vector<std::uint8_t> codifica() const;
    // None for anything malformed; never throws.
    static std::optional<Contenuto> decodifica(std::span<const std::uint8_t> dati);
};

} // namespace orvanto
