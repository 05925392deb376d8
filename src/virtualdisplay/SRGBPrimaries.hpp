#pragma once

// The colour primaries and white point the virtual display declares: sRGB
// with D65, as (x, y) chromaticities.
namespace orvanto::SRGBPrimaries {

struct Cromaticita {
    double x;
    double y;
};

inline constexpr Cromaticita whitePoint{0.3127, 0.329};
inline constexpr Cromaticita red{0.64, 0.33};
inline constexpr Cromaticita green{0.3, 0.6};
inline constexpr Cromaticita blue{0.15, 0.06};

} // namespace orvanto::SRGBPrimaries
