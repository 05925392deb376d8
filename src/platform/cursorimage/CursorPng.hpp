#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

struct CursorPixels;

namespace CursorPng {

// The image as an RGBA PNG with straight (not premultiplied) alpha, so that
// a half-transparent pixel keeps its colour; none when it cannot be encoded.
std::optional<std::vector<std::uint8_t>> encode(const CursorPixels& pixels);

// What a PNG from outside may be: at most `pngBytes` long, and its image,
// four bytes a pixel, at most `pixelBytes`.
struct Limits {
    std::size_t pngBytes = 0;
    std::size_t pixelBytes = 0;
};

// A PNG from outside as premultiplied pixels (no hot spot, serial 0). None
// when it is longer than the limits allow or its header declares a size they
// do not admit, both judged before libpng sees a byte, or when libpng refuses
// it. Refusals are counted; the first one of the process is logged. Safe
// from any thread.
std::optional<CursorPixels> decode(std::span<const std::uint8_t> png, Limits limits);

// PNGs decode() refused, and PNGs it handed to libpng, since the process started.
std::uint64_t refused();
std::uint64_t libraryReads();

} // namespace CursorPng
} // namespace orvanto
