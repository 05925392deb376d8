#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The pointer's image as the X server shows it, in pixels.
struct CursorPixels {
    // The server's number for this shape.
    std::uint32_t serial = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hotX = 0;
    std::uint16_t hotY = 0;
    // Premultiplied 0xAARRGGBB, row after row, width × height of them.
    std::vector<std::uint32_t> argb;
};

// The shape of the system pointer. One thread at a time.
class CursorImage {
  public:
    virtual ~CursorImage() = default;

    // Changes whenever the pointer's shape changes; none until the first
    // change since the layer opened. Cheap: reads no image.
    virtual std::optional<std::uint32_t> serial() = 0;
    // The current shape; none when it cannot be read.
    virtual std::optional<CursorPixels> image() = 0;

    // XFixes on the X server `name` (DISPLAY when empty); null when the
    // server cannot be reached or has no XFixes 2.
    static std::unique_ptr<CursorImage> xfixes(const std::string& name = {});
};

} // namespace orvanto
