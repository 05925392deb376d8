#include "foundation/network/MisuraSchermo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanto::MisuraSchermo {

namespace {

// The largest multiple of 8 that an int holds. Sizes come from peers: a side
// beyond it saturates there, far above any screen that a caller accepts.
constexpr double latoMassimo = std::numeric_limits<int>::max() / 8 * 8;

// `valore` is not negative and not a number here.
int intero(double valore) {
    return static_cast<int>(std::min(valore, latoMassimo));
}

int multiploDi8PerEccesso(double valore) {
    return intero(8 * std::ceil(valore / 8));
}

// Rounded down to a multiple of 8 from the threshold on, up below it.
int lato(double valore, int soglia) {
    const double parteIntera = std::floor(valore);
    if (parteIntera >= soglia)
        return intero(std::floor(parteIntera / 8) * 8);
    return multiploDi8PerEccesso(valore);
}

} // namespace

Dimensione pixel(double larghezza, double altezza, double fattore) {
    if (!std::isfinite(larghezza) || !std::isfinite(altezza) || !(larghezza > 0) || !(altezza > 0))
        return minimo;
    const double lungo = std::max(larghezza, altezza);
    const double corto = std::min(larghezza, altezza);
    // NaN counts as the smallest factor too.
    const double s = fattore >= 0.1 ? fattore : 0.1;
    const double pl = lungo * s;
    const double ps = corto * s;
    const double f = std::max(minimo.larghezza / pl, minimo.altezza / ps);
    // A panel so small that its scale overflows has nothing to measure.
    if (!std::isfinite(f))
        return minimo;
    if (f > 1)
        return {multiploDi8PerEccesso(pl * f), multiploDi8PerEccesso(ps * f)};
    return {lato(pl, 1600), lato(ps, 1056)};
}

int ingrandimento(double larghezza, double altezza, double fattore) {
    const double a = pixel(larghezza, altezza, 1).larghezza;
    const double b = pixel(larghezza, altezza, fattore).larghezza;
    if (b < 1)
        return 0;
    const double passi = std::round((a / b * 100 - 100) / 5);
    const int percento = static_cast<int>(passi) * 5;
    return percento < 1 ? 0 : percento;
}

} // namespace orvanto::MisuraSchermo
