#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanto {

// An installed application, known by its desktop entry.
struct VoceDesktop {
    std::filesystem::path file;
    // The entry's "Icon=": a theme name or a path.
    std::string icona;

    // The first entry of `ids` (in their order) found under
    // $XDG_DATA_HOME/applications, then each folder of $XDG_DATA_DIRS, as the
    // desktop finds it.
    static std::optional<VoceDesktop> trova(std::span<const std::string_view> ids);
};

} // namespace orvanto
