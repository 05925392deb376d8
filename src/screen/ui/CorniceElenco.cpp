#include "screen/ui/CorniceElenco.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvanto {

CorniceElenco::CorniceElenco(QWidget* parent) : QWidget(parent) { impostaColori(); }

void CorniceElenco::impostaColori() {
    eseguiConAspettoDellaVista(*this, [this](const QPalette& palette) {
        sfondo_ = palette.color(QPalette::Base);
        sfondo_.setAlphaF(0.55f);
        bordo_ = Colori::colore(Colori::separatore, palette, 0.22);
    });
    update();
}

void CorniceElenco::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) impostaColori();
}

void CorniceElenco::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(forma, sfondo_);
    painter.setPen(QPen(bordo_, 1));
    painter.drawPath(forma);
}

} // namespace orvanto
