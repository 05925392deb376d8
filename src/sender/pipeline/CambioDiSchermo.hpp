#pragma once

#include "platform/displays/Punto.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanto {

// A monitor's rectangle in the same coordinates: [x, x + width) × [y, y + height).
struct Cornice {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Cornice&) const = default;
};

// The pointer crossed onto or off the captured display (or the displays
// mirrored with it) between two samples.
struct CambioDiSchermo {
    // Beyond this distance from the common edge a crossing is a jump.
    static constexpr double sogliaSalto = 100.0;
    static constexpr double tolleranzaBordo = 1.0;

    bool versoIlVirtuale = false;
    std::uint32_t da = 0;
    std::uint32_t a = 0;
    Punto ultimoPunto;
    Punto primoPunto;

    bool operator==(const CambioDiSchermo&) const = default;

    // Distance from `punto` to the nearest edge that `prima` shares with
    // `ora`; none when they share no edge.
    static std::optional<double> distanzaDalBordo(Punto punto, const Cornice& prima, const Cornice& ora,
                                                  double tolleranza = tolleranzaBordo);

    // The crossing's log text. `virtuale` is the captured display;
    // `secondiDallaRiconfigurazione` is none when the screens have not
    // changed since the tracker started `secondiDallAvvio` ago.
    std::string riga(std::uint32_t virtuale, std::optional<double> distanza,
                     std::optional<double> secondiDallaRiconfigurazione, double secondiDallAvvio,
                     std::int64_t saltate) const;

    // "45 s", "3 min", "2 h 5 min": whole seconds, negative as 0.
    static std::string durata(double secondi);
};

} // namespace orvanto
