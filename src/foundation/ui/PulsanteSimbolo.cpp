#include "foundation/ui/PulsanteSimbolo.hpp"

#include "foundation/ui/AnelloFuoco.hpp"

#include <QPainter>

namespace orvanto {

PulsanteSimbolo::PulsanteSimbolo(Simbolo simbolo, const QString& tooltip, QWidget* parent)
    : QPushButton(parent) {
    setFlat(true);
    setText({});
    setFocusPolicy(Qt::TabFocus);
    Tinta::simbolo(this, std::move(simbolo));
    setToolTip(tooltip);
    setFixedWidth(18);
}

void PulsanteSimbolo::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    // A flat button shows no focus of its own in every style.
    QPainter painter(this);
    AnelloFuoco::disegna(painter, *this, rect(), 4);
}

} // namespace orvanto
