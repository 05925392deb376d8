#include "virtualdisplay/RasterDensita.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvanto::RasterDensita {
namespace {

// Far beyond any screen, and small enough that the products below stay exact.
constexpr double limite = 1099511627776.0; // 2^40

std::int64_t scalato(std::int64_t lato, double fattore) {
    const double prodotto = static_cast<double>(lato) * fattore;
    if (!std::isfinite(prodotto)) return 0;
    return static_cast<std::int64_t>(std::clamp(prodotto, -limite, limite));
}

std::int64_t pariPerDifetto(std::int64_t valore) {
    return valore & ~std::int64_t{1};
}

bool pariPositivo(std::int64_t valore) {
    return valore > 0 && valore % 2 == 0;
}

} // namespace

Raster raster(std::int64_t width, std::int64_t height, double factor) {
    if (!std::isfinite(factor)) return {};
    const std::int64_t n = scalato(width, factor);
    const Raster ripiego{pariPerDifetto(n), pariPerDifetto(scalato(height, factor))};
    if (width <= 0 || height <= 0) return ripiego;
    const std::int64_t g = std::gcd(width, height);
    const std::int64_t a = width / g;
    const std::int64_t b = height / g;
    for (std::int64_t i = 0; i <= 32; ++i) {
        for (const std::int64_t w : {n - i, n + i}) {
            // a and b share no factor, so a divides w × b exactly when it divides w.
            if (!pariPositivo(w) || w % a != 0) continue;
            std::int64_t h = 0;
            if (__builtin_mul_overflow(w / a, b, &h)) continue;
            if (pariPositivo(h)) return {w, h};
        }
    }
    return ripiego;
}

} // namespace orvanto::RasterDensita
