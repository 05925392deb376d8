#include "screen/MisuraSpecchio.hpp"

#include <algorithm>
#include <array>

namespace orvanto {

int MisuraSpecchio::segmento(double valore) {
    if (valore < 0.55) return 0;
    if (valore < 0.75) return 1;
    return 2;
}

double MisuraSpecchio::grandezza(int segmento) {
    static constexpr std::array<double, 3> valori{0.45, 0.65, 0.85};
    return valori[static_cast<std::size_t>(std::clamp(segmento, 0, 2))];
}

} // namespace orvanto
