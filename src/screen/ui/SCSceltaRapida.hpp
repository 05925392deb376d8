#pragma once

#include "screen/DispositivoSchermo.hpp"

#include <optional>

namespace orvanto {

// The quick picker of screens. Not built yet: showing it logs one line and
// nothing is ever selected.
struct SCSceltaRapida {
    // Whether the picker is built: until then its global shortcut is not
    // taken from other applications.
    static constexpr bool disponibile = false;
    static void mostra();
    static void chiudiAperta();
    // Selects `dispositivo`, remembers it and starts extending onto it.
    static void scegli(const DispositivoSchermo& dispositivo);
    static std::optional<DispositivoSchermo> selezionato();
};

} // namespace orvanto
