#include "screen/ui/FondoRigaInUso.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvanto {

FondoRigaInUso::FondoRigaInUso(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    impostaColore();
}

void FondoRigaInUso::impostaColore() {
    eseguiConAspettoDellaVista(*this, [this](const QPalette& palette) {
        colore_ = Colori::colore(Colori::verde, palette, Colori::scuro(palette) ? 0.22 : 0.14);
    });
    update();
}

void FondoRigaInUso::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) impostaColore();
}

void FondoRigaInUso::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(forma, colore_);
}

} // namespace orvanto
