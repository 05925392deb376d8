#include "foundation/ui/Interruttore.hpp"

#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Colori.hpp"

#include <QPainter>

namespace orvanto {

Interruttore::Interruttore(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Interruttore::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colori = palette();
    const QRectF pista = QRectF(rect()).adjusted(margine + 0.5, margine + 0.5, -margine - 0.5, -margine - 0.5);
    const qreal raggio = pista.height() / 2;
    const QColor fondo = isChecked() ? Colori::colore(Colori::accento, colori)
                                     : Colori::colore(Colori::etichettaTerziaria, colori);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? fondo : Colori::colore(Colori::etichettaQuaternaria, colori));
    painter.drawRoundedRect(pista, raggio, raggio);

    const qreal lato = pista.height() - 2;
    const qreal x = isChecked() ? pista.right() - 1 - lato : pista.left() + 1;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(Colori::colore(Colori::separatore, colori), 0.5));
    painter.drawEllipse(QRectF(x, pista.top() + 1, lato, lato));
    AnelloFuoco::disegna(painter, *this, rect(), height() / 2.0);
}

} // namespace orvanto
