#pragma once

#include <filesystem>
#include <optional>

// The application's data folder: $XDG_DATA_HOME/Orvanto, or
// ~/.local/share/Orvanto. None when neither an absolute XDG_DATA_HOME nor a
// HOME is known: callers then keep nothing, never a shared temporary folder.
namespace orvanto::CartellaDati {

std::optional<std::filesystem::path> orvanto();

} // namespace orvanto::CartellaDati
