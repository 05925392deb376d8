#include "receiver/ui/ReceiverStatusBarController.hpp"

#include "foundation/L10n.hpp"
#include "foundation/ui/MenuAlClic.hpp"
#include "foundation/ui/MenuBarGlyph.hpp"
#include "foundation/ui/MenuCondivisi.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QApplication>

namespace orvanto {

ReceiverStatusBarController::ReceiverStatusBarController(bool tindro, const MenuCondivisi& condivisi) {
    statusItemEntry_ = statusMenu_.addAction(QString::fromStdString(L10n::text("statusbar.status.starting")));
    statusItemEntry_->setEnabled(false);
    disconnectItemEntry_ = new QAction(QString::fromStdString(L10n::text("senderstatusbar.menu.disconnect")), &statusMenu_);
    disconnectItemEntry_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    disconnectItemEntry_->setShortcutVisibleInContextMenu(true);
    statusItem_.setIcon(MenuBarGlyph::immagine(MenuBarGlyph::Kind::receiver, MenuBarGlyph::lato));
    statusItem_.setToolTip(QString::fromStdString(L10n::text("statusbar.icon.tooltip_receiver")));
    if (tindro) {
        statusMenu_.addSeparator();
        if (condivisi.vociTindro) {
            condivisi.vociTindro(statusMenu_);
            statusMenu_.addSeparator();
        }
        auto* esci = statusMenu_.addAction(QString::fromStdString(L10n::text("common.button.quit")));
        esci->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        esci->setShortcutVisibleInContextMenu(true);
        esci->setIcon(QIcon(Tinta::immagine(Simbolo{"power", 13, QFont::Normal, Colori::etichetta, {}}, statusMenu_.palette(), statusMenu_.devicePixelRatioF())));
        QObject::connect(esci, &QAction::triggered, qApp, &QApplication::quit);
    } else {
        QObject::connect(disconnectItemEntry_, &QAction::triggered, &statusMenu_, [this] {
            if (disconnectHandler) disconnectHandler();
        });
        statusMenu_.addAction(disconnectItemEntry_);
        statusMenu_.addSeparator();
        if (condivisi.vociComuni) condivisi.vociComuni(statusMenu_);
    }
    statusItem_.setContextMenu(&statusMenu_);
    apriMenuAlClic(statusItem_, statusMenu_);
    statusItem_.show();
}

ReceiverStatusBarController::~ReceiverStatusBarController() = default;

void ReceiverStatusBarController::setStatus(const QString& testo) { statusItemEntry_->setText(testo); }

void ReceiverStatusBarController::remove() { statusItem_.hide(); }

} // namespace orvanto
