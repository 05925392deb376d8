#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace orvanto {

struct MenuCondivisi;

// The receiver's tray icon and its menu: the connection's state on a
// disabled first line, Disconnect (Ctrl+.) and the entries every tray menu
// shares; in the receiver-only edition the state line and Quit. Shown from
// creation until remove(). Main thread only.
class ReceiverStatusBarController {
public:
    static constexpr char disconnectKeyEquivalent = '.';

    ReceiverStatusBarController(bool tindro, const MenuCondivisi& condivisi);
    ~ReceiverStatusBarController();

    void setStatus(const QString& testo);
    void remove();

    std::function<void()> disconnectHandler;

    QMenu& menu() { return statusMenu_; }
    QAction* statusItemEntry() const { return statusItemEntry_; }
    QAction* disconnectItemEntry() const { return disconnectItemEntry_; }
    QSystemTrayIcon& statusItem() { return statusItem_; }

private:
    QSystemTrayIcon statusItem_;
    QMenu statusMenu_;
    QAction* statusItemEntry_;
    QAction* disconnectItemEntry_;
};

} // namespace orvanto
