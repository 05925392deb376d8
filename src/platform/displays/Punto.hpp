#pragma once

#include <string>

namespace orvanto {

// A point of the X screen: root-window pixels, origin at the top left.
struct Punto {
    double x = 0;
    double y = 0;
    bool operator==(const Punto&) const = default;

    // "(x,y)" rounded to whole points.
    std::string testo() const;
};

} // namespace orvanto
