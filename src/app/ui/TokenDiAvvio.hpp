#pragma once

#include <string>

namespace orvanto {

// Hands the launcher's startup token of a later launch to the windows this
// copy now shows: on X11 each visible window carries it as its startup id,
// so that the window manager lets it take the focus, and the launch's busy
// feedback is ended. Nothing without a token or off X11.
void applicaTokenDiAvvio(const std::string& token);

} // namespace orvanto
