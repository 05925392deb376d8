#pragma once

#include "foundation/ui/MenuCondivisi.hpp"
#include "sender/BarraDiStato.hpp"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

class QAction;

namespace orvanto {

// The sender's item in the tray: its glyph, a tooltip, and a menu whose
// first line (never choosable) tells the session's state, then the
// disconnect command and the entries every tray menu shares. Main thread
// only.
class StatusBarController final : public QObject, public BarraDiStato {
public:
    explicit StatusBarController(MenuCondivisi condivisi = {});
    ~StatusBarController() override;

    void updateStatus(const std::string& testo) override;
    void remove() override;
    void disconnectClicked();

    QSystemTrayIcon& statusItem() { return statusItem_; }
    QMenu& statusMenu() { return statusMenu_; }
    QAction* statusItemEntry() const { return statusItemEntry_; }
    QAction* reconnectItemEntry() const { return reconnectItemEntry_; }

private:
    QSystemTrayIcon statusItem_;
    QMenu statusMenu_;
    QAction* statusItemEntry_;
    QAction* reconnectItemEntry_;
};

} // namespace orvanto
