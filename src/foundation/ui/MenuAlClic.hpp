#pragma once

class QMenu;
class QSystemTrayIcon;

namespace orvanto {

// Tray hosts on X11 report a left click on an icon as its activation and
// open the context menu only on the right button: every tray icon of ours
// opens `menu` on either, as a menu-bar item does.
void apriMenuAlClic(QSystemTrayIcon& icona, QMenu& menu);

} // namespace orvanto
