#include "app/ui/TintaSfondo.hpp"

#include "foundation/ui/Colori.hpp"

#include <QPainter>

namespace orvanto {

TintaSfondo::TintaSfondo(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QColor TintaSfondo::colore(const QPalette& palette) {
    return Colori::scuro(palette) ? QColor::fromRgbF(0.106f, 0.118f, 0.137f)
                                  : QColor::fromRgbF(0.965f, 0.973f, 0.984f);
}

void TintaSfondo::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), colore(palette()));
}

} // namespace orvanto
