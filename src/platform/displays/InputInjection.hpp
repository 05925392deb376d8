#pragma once

#include <string>

// Whether input events can be injected into the X server: its XTEST
// extension, through which synthetic keys, clicks and pointer moves are
// posted. X11 has no per-application trust to ask for; the server either
// offers the extension to its clients or does not.
namespace orvanto::InputInjection {

// The server named by `display` (DISPLAY when empty); false when it cannot
// be reached or lacks XTEST. Asks the server each time; safe from any thread.
bool available(const std::string& display = {});

} // namespace orvanto::InputInjection
