#pragma once

namespace orvanto {

// The three sizes a mirror window offers in a device window.
struct MisuraSpecchio {
    // 0 small, 1 medium, 2 large.
    static int segmento(double grandezza);
    // 0.45, 0.65, 0.85; a segment out of range (none picked) is clamped.
    static double grandezza(int segmento);
};

} // namespace orvanto
