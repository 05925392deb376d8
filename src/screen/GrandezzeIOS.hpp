#pragma once

#include "virtualdisplay/GrandezzaSchermo.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// The size choice of a phone's or tablet's window: shown only for a device
// that announced its panel.
struct GrandezzeIOS {
    struct Voce {
        std::string titolo;
        std::string valore; // the size's raw value
        bool operator==(const Voce&) const = default;
    };

    std::vector<Voce> voci;
    std::size_t selezionata = 0;
    std::string nota; // localisation key

    // None without a panel. `dispositivo`: the id its choice is stored under.
    static std::optional<GrandezzeIOS> calcola(std::optional<std::pair<double, double>> pannello,
                                               std::optional<int> scelte, const std::string& dispositivo);

    bool operator==(const GrandezzeIOS&) const = default;
};

} // namespace orvanto
