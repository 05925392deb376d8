#include "platform/cursorimage/CursorTheme.hpp"

#include <X11/Xcursor/Xcursor.h>
#include <cmath>
#include <cstdlib>
#include <string>

namespace orvanto {
namespace {

class XcursorTheme final : public CursorTheme {
  public:
    std::optional<CursorPixels> load(std::span<const std::string_view> names, double scale) override {
        const int size = static_cast<int>(std::lround(nominalSize() * (scale > 0 ? scale : 1)));
        for (std::string_view name : names) {
            const std::string text(name);
            XcursorImage* image = XcursorLibraryLoadImage(text.c_str(), themeName().c_str(), size);
            if (!image) continue;
            CursorPixels pixels;
            pixels.width = static_cast<std::uint16_t>(image->width);
            pixels.height = static_cast<std::uint16_t>(image->height);
            pixels.hotX = static_cast<std::uint16_t>(image->xhot);
            pixels.hotY = static_cast<std::uint16_t>(image->yhot);
            // Premultiplied 0xAARRGGBB, as CursorPixels holds it.
            pixels.argb.assign(image->pixels, image->pixels + std::size_t{image->width} * image->height);
            XcursorImageDestroy(image);
            if (pixels.width == 0 || pixels.height == 0) continue;
            return pixels;
        }
        return std::nullopt;
    }

  private:
    static std::string themeName() {
        const char* theme = std::getenv("XCURSOR_THEME");
        return theme && *theme ? theme : "default";
    }

    static int nominalSize() {
        const char* size = std::getenv("XCURSOR_SIZE");
        const int parsed = size ? std::atoi(size) : 0;
        return parsed > 0 && parsed <= 512 ? parsed : 24;
    }
};

} // namespace

std::unique_ptr<CursorTheme> CursorTheme::xcursor() {
    return std::make_unique<XcursorTheme>();
}

} // namespace orvanto
