#include "foundation/ui/AnelloFuoco.hpp"

#include "foundation/ui/Colori.hpp"

#include <QPainter>
#include <QWidget>

namespace orvanto::AnelloFuoco {

bool mostrato(const QWidget& controllo) {
    return controllo.hasFocus() && controllo.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void daiFuoco(QWidget& controllo) {
    controllo.window()->setAttribute(Qt::WA_KeyboardFocusChange);
    controllo.setFocus(Qt::OtherFocusReason);
    controllo.update();
}

void disegna(QPainter& painter, const QWidget& controllo, const QRectF& forma, qreal raggio, const QPalette* colori) {
    if (!mostrato(controllo)) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Colori::colore(Colori::accento, colori ? *colori : controllo.palette()), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(forma.adjusted(1, 1, -1, -1), raggio, raggio);
    painter.restore();
}

} // namespace orvanto::AnelloFuoco
