#pragma once

// A user's stored choice, before `orvanto` starts, to hear this machine's
// sound on the screen whose code is `codice` while extending onto it.

#include "audio/SceltaAudio.hpp"
#include "platform/defaults/Defaults.hpp"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace orvanto {

// `configHome`: the user's XDG_CONFIG_HOME.
inline void scegliAltroMac(const std::filesystem::path& configHome, std::string_view codice) {
    const auto cartella = configHome / "orvanto";
    std::filesystem::create_directories(cartella);
    std::ofstream(cartella / Defaults::fileNameForSuite(Defaults::standardSuiteName))
        << "{\"" << SceltaAudio::chiave(codice) << "\": \"altroMac\"}\n";
}

} // namespace orvanto
