#include "platform/displays/Punto.hpp"

#include <cmath>

namespace orvanto {

std::string Punto::testo() const {
    return "(" + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)) + ")";
}

} // namespace orvanto
