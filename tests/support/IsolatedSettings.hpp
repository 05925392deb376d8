#pragma once

#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>

namespace orvanto {

// Points the settings of this test process at a temporary folder of its own,
// never the machine's: XDG_CONFIG_HOME names the folder, and
// ORVANTO_PREFERENZE_PROVA is cleared so the preferences use their usual
// suite. The first call does it and later ones return the same folder; call
// it before the first use of the settings, which choose folder and suite once.
// The folder is removed when the process ends.
inline const std::filesystem::path& isolateSettings() {
    struct Isolation {
        TemporaryFolder folder;
        Isolation() {
            ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
            ::unsetenv("ORVANTO_PREFERENZE_PROVA");
        }
    };
    static const Isolation isolation;
    return isolation.folder.path();
}

} // namespace orvanto
