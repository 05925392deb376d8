#pragma once

#include <string>

namespace orvanto::InputSupport {

// What sharing this machine's mouse and keyboard lacks. X has no permission
// to grant: the server offers the extensions or does not, and a Wayland
// session keeps other applications' input away from X clients.
enum class Missing { nothing, server, wayland, xtest, xinput, xfixes };

// The server named by `display` (DISPLAY when empty), asked now on a
// connection of its own; the session's kind from XDG_SESSION_TYPE and
// WAYLAND_DISPLAY. Any thread.
Missing check(const std::string& display = {});

} // namespace orvanto::InputSupport
