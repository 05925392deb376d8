#pragma once

#include "control/GeometriaScrivania.hpp"
#include "platform/displays/Displays.hpp"

#include <vector>

namespace orvanto {

// This machine's monitors as the desk the peers speak of: global
// coordinates whose origin is the top-left corner of the primary monitor,
// which comes first. X's root pixels are these plus `origine`.
struct ScrivaniaLocale {
    Punto origine;
    std::vector<Rettangolo> schermi;

    // With no primary monitor the first one counts as primary.
    static ScrivaniaLocale di(const std::vector<DisplayInfo>& monitor);

    Punto radice(Punto globale) const { return {globale.x + origine.x, globale.y + origine.y}; }
    Punto globale(Punto radice) const { return {radice.x - origine.x, radice.y - origine.y}; }
};

} // namespace orvanto
