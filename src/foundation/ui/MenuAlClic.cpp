#include "foundation/ui/MenuAlClic.hpp"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace orvanto {

void apriMenuAlClic(QSystemTrayIcon& icona, QMenu& menu) {
    QObject::connect(&icona, &QSystemTrayIcon::activated, &menu, [&menu](QSystemTrayIcon::ActivationReason motivo) {
        if (motivo == QSystemTrayIcon::Trigger) menu.popup(QCursor::pos());
    });
}

} // namespace orvanto
