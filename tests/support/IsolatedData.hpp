#pragma once

#include "support/TemporaryFolder.hpp"

#include <cstdlib>
#include <filesystem>

namespace orvanto {

// Points the data folder of this test process (XDG_DATA_HOME, where keys
// and archives live) at a temporary folder of its own, never the user's.
// The first call does it and later ones return the same folder; call it
// before anything reads the data folder. Removed when the process ends.
inline const std::filesystem::path& isolateData() {
    struct Isolation {
        TemporaryFolder folder;
        Isolation() { ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }
    };
    static const Isolation isolation;
    return isolation.folder.path();
}

} // namespace orvanto
