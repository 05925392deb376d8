#include "screen/ui/TondoChiusura.hpp"

#include "foundation/L10n.hpp"

#include <QPainter>
#include <QPainterPath>

namespace orvanto {

TondoChiusura::TondoChiusura(QWidget* parent) : QAbstractButton(parent) {
    const QString chiudi = QString::fromStdString(L10n::text("common.button.close"));
    setToolTip(chiudi);
    setAccessibleName(chiudi);
    setFocusPolicy(Qt::NoFocus);
}

void TondoChiusura::setFondo(const Fondo& fondo) {
    fondo_ = fondo;
    update();
}

void TondoChiusura::illumina(bool sopra) {
    sopra_ = sopra;
    update();
}

void TondoChiusura::enterEvent(QEnterEvent* event) {
    illumina(true);
    QAbstractButton::enterEvent(event);
}

void TondoChiusura::leaveEvent(QEvent* event) {
    illumina(false);
    QAbstractButton::leaveEvent(event);
}

void TondoChiusura::hideEvent(QHideEvent* event) {
    illumina(false);
    QAbstractButton::hideEvent(event);
}

void TondoChiusura::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(sopra_ ? fondo_.sopra : fondo_.riposo);
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    const QPointF centro = QRectF(rect()).center();
    constexpr qreal braccio = 4.5;
    QPainterPath croce;
    croce.moveTo(centro + QPointF(-braccio, -braccio));
    croce.lineTo(centro + QPointF(braccio, braccio));
    croce.moveTo(centro + QPointF(-braccio, braccio));
    croce.lineTo(centro + QPointF(braccio, -braccio));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.85 * 255)), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(croce);
}

} // namespace orvanto
