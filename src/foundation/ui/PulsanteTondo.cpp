#include "foundation/ui/PulsanteTondo.hpp"

#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Colori.hpp"

#include <QPainter>

namespace orvanto {

PulsanteTondo::PulsanteTondo(int lato, QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFixedSize(lato, lato);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void PulsanteTondo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colori = palette();
    const QColor disco = isDown()       ? Colori::colore(Colori::accento, colori, 0.25)
                         : underMouse() ? Colori::colore(Colori::accento, colori, 0.12)
                                        : Colori::colore(Colori::etichetta, colori, 0.07);
    const bool anello = AnelloFuoco::mostrato(*this);
    painter.setPen(anello ? QPen(Colori::colore(Colori::accento, colori), 1.5) : QPen(Qt::NoPen));
    painter.setBrush(disco);
    painter.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    if (icon().isNull()) return;
    const QSize misura = iconSize();
    const QPixmap simbolo =
        icon().pixmap(misura, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const QSizeF vero = simbolo.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - vero.width()) / 2, (height() - vero.height()) / 2), simbolo);
}

} // namespace orvanto
