#include "foundation/Decimale.hpp"

#include <cstdio>

namespace orvanto {

std::string decimale(double valore) {
    char testo[32];
    std::snprintf(testo, sizeof testo, "%g", valore);
    std::string t = testo;
    if (t.find_first_of(".en") == std::string::npos) t += ".0";
    return t;
}

} // namespace orvanto
