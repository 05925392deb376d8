#pragma once

#include "foundation/AppVersion.hpp"
#include "foundation/Prodotto.hpp"

#include <filesystem>
#include <string_view>

// What the build says about itself, in one place: the windows that show the
// application's identity read it from here.
namespace orvanto::BuildInfo {

inline constexpr std::string_view nome = Prodotto::nome;
inline constexpr std::string_view versione = AppVersion::current;
inline constexpr std::string_view sviluppatore = Prodotto::sviluppatore;
inline constexpr std::string_view indirizzoAssistenza = Prodotto::indirizzoAssistenza;

// The build's number; empty when none.
std::string_view numeroBuild();
// The application's icon in the resource folder.
std::filesystem::path icona();

} // namespace orvanto::BuildInfo
