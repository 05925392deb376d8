#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanto {

// The button of a found screen's row: what it says and does in each state.
struct PulsanteRiga {
    enum class Stato : std::uint8_t { libero, inCorso, inUso, occupato };
    enum class Azione : std::uint8_t { estendi, annulla, ferma, nessuna };

    std::string titolo;                       // localisation key
    bool abilitato = false;
    std::optional<std::string> suggerimento;  // localisation key
    bool medio = false;                       // the title's weight: medium when free, else regular
    bool ingranaggio = false;                 // the gear shows
    Azione azione = Azione::nessuna;

    // `puoEstendere`: this machine can extend its screen at all.
    static PulsanteRiga per(Stato stato, bool puoEstendere);

    bool operator==(const PulsanteRiga&) const = default;
};

} // namespace orvanto
