#pragma once

// The size a PNG declares, read without a PNG library, so that an image from
// outside can be judged before any decoder sees it. Header only: the wire
// records read it too, without linking the decoder.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvanto::PngHeader {

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The signature, then the IHDR chunk's length (13) and type; width and height follow.
inline constexpr std::array<std::uint8_t, 16> start{0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A,
                                                    0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R'};
inline constexpr std::size_t sizeEnd = start.size() + 8;

// None without the signature and a whole IHDR start.
inline std::optional<Size> declaredSize(std::span<const std::uint8_t> png) {
    if (png.size() < sizeEnd || !std::equal(start.begin(), start.end(), png.begin())) return std::nullopt;
    auto read32 = [&](std::size_t at) {
        return (std::uint32_t{png[at]} << 24) | (std::uint32_t{png[at + 1]} << 16) |
               (std::uint32_t{png[at + 2]} << 8) | std::uint32_t{png[at + 3]};
    };
    return Size{read32(start.size()), read32(start.size() + 4)};
}

// Whether an image of this size, four bytes a pixel, fits in `pixelBytes`.
constexpr bool fits(std::uint64_t width, std::uint64_t height, std::size_t pixelBytes) {
    return width >= 1 && height >= 1 && width <= pixelBytes / 4 && height <= pixelBytes / 4 &&
           width * height * 4 <= pixelBytes;
}

} // namespace orvanto::PngHeader
