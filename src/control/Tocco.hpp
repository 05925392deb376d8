#pragma once

#include "control/GeometriaScrivania.hpp"

#include <optional>

namespace orvanto::Tocco {

// A touch point normalised to 0…1 over a device's screen, on the rectangle
// that shows it here; none for a point that is not finite or an empty
// rectangle. The far edges map one point inside.
std::optional<Punto> punto(double x, double y, const Rettangolo& schermo);

} // namespace orvanto::Tocco
