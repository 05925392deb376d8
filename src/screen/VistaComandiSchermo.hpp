#pragma once

#include "screen/DispositivoSchermo.hpp"
#include "screen/MotoreSchermo.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// What the screen window's switch, boxes, list and buttons show for the
// engine's state.
struct VistaComandiSchermo {
    bool interruttoreAcceso = false;
    bool interruttoreAttivo = false;
    bool automatico = false;
    // Lockdown: the padlock shows and the Wi-Fi box is unchecked and disabled.
    bool lucchetto = false;
    bool wifiAttivo = false;
    bool wifiSpuntato = false;
    bool elencoAttivo = false;
    bool estendiAttivo = false;
    // None: Estendi has no tool tip.
    std::optional<std::string> suggerimentoEstendi;
    std::string titoloFerma;
    bool fermaAttivo = false;

    static VistaComandiSchermo di(const MotoreSchermo& motore, bool lockdown);

    // The list's item to select after a refresh: the screen of `ricordato`,
    // else the one in use, else the first.
    static std::size_t selezione(const std::vector<DispositivoSchermo>& trovati,
                                 const std::optional<std::string>& ricordato,
                                 const std::optional<std::string>& servizioInUso);

    bool operator==(const VistaComandiSchermo&) const = default;
};

} // namespace orvanto
