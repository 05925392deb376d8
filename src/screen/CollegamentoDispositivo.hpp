#pragma once

#include "foundation/network/TipoCollegamento.hpp"

#include <optional>
#include <string>

namespace orvanto {

// The line under a device window's name: how the device is reached.
struct CollegamentoDispositivo {
    std::string testo;    // localised, filled
    bool accento = false; // in session with the device; else the secondary colour
    bool wifi = false;

    // `tipoDispositivo`: the link the device's candidates give; `strada`:
    // the running session's link, when it is with this device and known.
    static CollegamentoDispositivo calcola(bool usb, bool inSessione, TipoCollegamento tipoDispositivo,
                                           std::optional<TipoCollegamento> strada);

    bool operator==(const CollegamentoDispositivo&) const = default;
};

} // namespace orvanto
