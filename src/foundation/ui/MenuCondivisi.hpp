#pragma once

#include <functional>

class QMenu;

namespace orvanto {

// What every role's tray menu shares with the application shell, handed in
// by the shell so that a role's windows never depend on it.
struct MenuCondivisi {
    // Appends the entries every tray menu ends with (guide, feedback,
    // settings, open at login, diagnostic capture, logs folder, quit).
    std::function<void(QMenu&)> vociComuni;
    // Appends the receiver-only edition's own entries: feedback, the
    // diagnostic-capture switch and the logs folder.
    std::function<void(QMenu&)> vociTindro;
    // Installs the application's main menu; `suDisconnetti` is what its
    // disconnect shortcut does (none: no disconnect shortcut).
    std::function<void(std::function<void()> suDisconnetti)> installaMenuApp;
};

} // namespace orvanto
