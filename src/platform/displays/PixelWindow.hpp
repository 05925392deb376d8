#pragma once

#include <cstdint>

namespace orvanto {

// A window of one pixel that only paints.
class PixelWindow {
public:
    virtual ~PixelWindow() = default;

    // Paints the pixel with a colour of premultiplied alpha (0xAARRGGBB); a
    // window without an alpha channel shows the colour bytes alone.
    virtual void fill(std::uint32_t premultipliedArgb) = 0;
    virtual bool hasAlpha() const = 0;
};

} // namespace orvanto
