#pragma once

#include "foundation/AppVersion.hpp"

#include <filesystem>
#include <string_view>

// What the build says about itself, in one place: the windows that show the
// application's identity read it from here.
namespace orvanto::BuildInfo {

inline constexpr std::string_view nome = "Orvanto";
inline constexpr std::string_view versione = AppVersion::current;
inline constexpr std::string_view sviluppatore = "Norvel";
inline constexpr std::string_view indirizzoAssistenza = "assistenza@orvanto.example";

// The build's number; empty when none.
std::string_view numeroBuild();
// The application's icon in the resource folder.
std::filesystem::path icona();

} // namespace orvanto::BuildInfo
