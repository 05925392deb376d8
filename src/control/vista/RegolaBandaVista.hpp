#pragma once

#include <limits>
#include <optional>

namespace orvanto {

// The view's bit rate from the loss the device reports: down by 30 % at most
// every 2 s while the loss stays at 2 % or more, never below 1 Mb/s; up by
// 15 % at most every 10 s of loss-free reports, never above the cap nor
// within 10 s of a cut.
struct RegolaBandaVista {
    int banda = 0;
    int tetto = 0;
    double ultimoCalo = -std::numeric_limits<double>::infinity(); // seconds of uptime
    std::optional<double> senzaPerditaDa;

    static RegolaBandaVista crea(int voluta, int massima);

    // The new rate, when it changed.
    std::optional<int> aggiorna(float perdita, double adesso);

    bool operator==(const RegolaBandaVista&) const = default;
};

} // namespace orvanto
