#pragma once

#include "foundation/network/Candidato.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// A machine found for file transfer. A connection goes to `ip()` on `porta`,
// from `sorgente()`.
struct MacTrovato {
    std::string nome;                 // what to show: its record's name, else the service name
    std::string servizio;             // the service name: the key of everything about this peer
    int porta = 0;                    // its file listener
    std::vector<Candidato> candidati; // its cable addresses
    std::optional<Percorso> percorso; // absent until a race reached it
    std::string dispositivo = "mac";  // "mac", "iphone" or "ipad"

    std::optional<std::string> ip() const;
    std::optional<std::string> sorgente() const;
    // `sconosciuto` without a path.
    TipoCollegamento tipo() const;

    bool operator==(const MacTrovato&) const = default;
};

} // namespace orvanto
