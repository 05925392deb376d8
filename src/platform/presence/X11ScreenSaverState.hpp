#pragma once

#include <string>

// The X server's own screen saver (MIT-SCREEN-SAVER): whether it has blanked
// the screen now.
namespace orvanto::X11ScreenSaverState {

// On for the server named by `display` (DISPLAY when empty); false when the
// server cannot be reached or lacks the extension. One connection per call.
bool attivo(const std::string& display = {});

} // namespace orvanto::X11ScreenSaverState
