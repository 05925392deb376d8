#pragma once

#include "platform/cursorimage/CursorImage.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvanto {

// The standard pointer shapes of the desktop's cursor theme.
class CursorTheme {
  public:
    virtual ~CursorTheme() = default;

    // The first of `names` the theme has (themes name a shape in the
    // freedesktop way, the X core way or both), drawn for a screen of `scale`
    // device pixels per point; none when it has none of them.
    virtual std::optional<CursorPixels> load(std::span<const std::string_view> names, double scale) = 0;

    // The theme libXcursor finds: XCURSOR_THEME, else "default", at
    // XCURSOR_SIZE pixels a side per point of scale, else 24. Reads files
    // only; needs no X server.
    static std::unique_ptr<CursorTheme> xcursor();
};

} // namespace orvanto
