#pragma once

#include <string>

namespace orvanto {

// The cut-out at the top of a device's screen.
enum class TaccaSpecchio { nessuna, tacca, isola };

// How to draw a device around its mirrored picture. Every length is a share
// of the picture's shorter side.
struct ModelloSpecchio {
    std::string nome;
    TaccaSpecchio tacca = TaccaSpecchio::nessuna;
    double raggio = 0;
    double lati = 0;
    double sopraSotto = 0;
    double larghezzaTacca = 0;
    bool tastoHome = false;
    bool iPhone = false;

    // By the picture's pixel size alone, either way round.
    static ModelloSpecchio perMisura(int larghezza, int altezza);

    bool operator==(const ModelloSpecchio&) const = default;
};

} // namespace orvanto
