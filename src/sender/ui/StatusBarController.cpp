#include "sender/ui/StatusBarController.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/MenuAlClic.hpp"
#include "foundation/ui/MenuBarGlyph.hpp"

#include <QAction>

namespace orvanto {

StatusBarController::StatusBarController(MenuCondivisi condivisi)
    : statusItemEntry_(new QAction(QString::fromStdString(L10n::text("statusbar.status.starting")), &statusMenu_)),
      reconnectItemEntry_(
          new QAction(QString::fromStdString(L10n::text("senderstatusbar.menu.disconnect")), &statusMenu_)) {
    statusItemEntry_->setEnabled(false);
    statusItem_.setIcon(MenuBarGlyph::immagine(MenuBarGlyph::Kind::sender, MenuBarGlyph::lato));
    statusItem_.setToolTip(QString::fromStdString(L10n::text("statusbar.icon.tooltip_sender")));
    connect(reconnectItemEntry_, &QAction::triggered, this, [this] { disconnectClicked(); });
    statusMenu_.addAction(statusItemEntry_);
    statusMenu_.addAction(reconnectItemEntry_);
    statusMenu_.addSeparator();
    if (condivisi.vociComuni) condivisi.vociComuni(statusMenu_);
    statusItem_.setContextMenu(&statusMenu_);
    apriMenuAlClic(statusItem_, statusMenu_);
    statusItem_.show();
}

StatusBarController::~StatusBarController() { statusItem_.setContextMenu(nullptr); }

void StatusBarController::updateStatus(const std::string& testo) {
    statusItemEntry_->setText(QString::fromStdString(testo));
}

void StatusBarController::remove() { statusItem_.hide(); }

void StatusBarController::disconnectClicked() {
    if (!disconnectHandler) return;
    // The handler may end the role and with it this controller.
    auto gestore = disconnectHandler;
    gestore();
}

} // namespace orvanto
