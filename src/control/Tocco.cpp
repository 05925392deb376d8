#include "control/Tocco.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto::Tocco {

std::optional<Punto> punto(double x, double y, const Rettangolo& r) {
    if (!std::isfinite(x) || !std::isfinite(y) || !(r.larghezza > 0) || !(r.altezza > 0)) return std::nullopt;
    const double tx = std::clamp(x, 0.0, 1.0), ty = std::clamp(y, 0.0, 1.0);
    return Punto{std::min(r.minX() + r.larghezza * tx, r.maxX() - 1), std::min(r.minY() + r.altezza * ty, r.maxY() - 1)};
}

} // namespace orvanto::Tocco
