#pragma once

#include <initializer_list>

class QWidget;

namespace orvanto {

// Adds the window-manager states (_NET_WM_STATE_ABOVE, ...) to `finestra`'s
// unmapped window, where Qt merges them with its own when it maps it, and
// puts it on every desktop. Nothing without an X server.
void statiSuOgniDesktop(QWidget& finestra, std::initializer_list<const char*> stati);

} // namespace orvanto
