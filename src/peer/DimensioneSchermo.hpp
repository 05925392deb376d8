#pragma once

namespace orvanto {

// A screen's size in points, as the control handshake carries it.
struct DimensioneSchermo {
    double larghezza = 0;
    double altezza = 0;
    bool operator==(const DimensioneSchermo&) const = default;
};

} // namespace orvanto
