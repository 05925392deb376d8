#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// How a found screen is named and drawn in lists and in its window.
struct AspettoDispositivo {
    // The symbol's name ("ipad.landscape", "laptopcomputer", ..., "display").
    static std::string simbolo(const DispositivoSchermo& dispositivo);
    // The family of a model identifier ("MacBookPro" gives "MacBook Pro");
    // none for an identifier the table does not hold exactly.
    static std::optional<std::string> nomeModello(std::string_view modello);
    // The family, when known, and the link's name, joined by " · ".
    static std::string dettaglio(const DispositivoSchermo& dispositivo, TipoCollegamento collegamento);
};

} // namespace orvanto
