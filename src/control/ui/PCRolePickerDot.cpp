#include "control/ui/PCRolePickerDot.hpp"

#include <QPainter>

namespace orvanto {

PCRolePickerDot::PCRolePickerDot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dot"));
}

void PCRolePickerDot::setTinta(Colori::Ruolo tinta) {
    tinta_ = tinta;
    update();
}

void PCRolePickerDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Colori::colore(tinta_, palette()));
    // Resolved at each paint, so a palette change (which repaints) recolours it.
    const qreal raggio = width() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), raggio, raggio);
}

} // namespace orvanto
