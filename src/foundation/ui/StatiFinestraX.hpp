#pragma once

#include <initializer_list>

class QWidget;

namespace orvanto {

// Adds the window-manager states (_NET_WM_STATE_ABOVE, ...) to `finestra`'s
// unmapped window, where Qt merges them with its own when it maps it, and
// puts it on every desktop. Nothing without an X server.
void statiSuOgniDesktop(QWidget& finestra, std::initializer_list<const char*> stati);

// The same asked of the window manager for `finestra` once mapped, by the
// client messages it reads then: a manager still withdrawing the window's
// last mapping deletes the states written for the next one, and these
// messages, queued behind the new map, come after.
void chiediStatiSuOgniDesktop(QWidget& finestra, std::initializer_list<const char*> stati);

} // namespace orvanto
