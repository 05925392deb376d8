#pragma once

#include <cstdint>

// The pixel size a virtual screen needs to show a size at an interface
// density: the size times a factor, with the exact aspect ratio and even sides.
namespace orvanto::RasterDensita {

struct Raster {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const Raster&) const = default;
};

// The nearest width within 32 pixels of width × factor that keeps the exact
// ratio with even sides; when none does, both sides scaled and rounded down
// to even. A factor that is not finite (a density of 0) gives 0 × 0.
Raster raster(std::int64_t width, std::int64_t height, double factor);

} // namespace orvanto::RasterDensita
