#include "screen/ui/SCRiquadro.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvanto {

SCRiquadro::SCRiquadro(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(14, 14, 14, 14);
}

void SCRiquadro::setContenuto(QWidget* contenuto) {
    if (contenuto_) {
        layout_->removeWidget(contenuto_);
        contenuto_->deleteLater();
    }
    contenuto_ = contenuto;
    if (contenuto_) layout_->addWidget(contenuto_);
}

void SCRiquadro::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        const bool scuro = Colori::scuro(palette);
        painter.fillPath(forma, scuro ? QColor::fromRgbF(1, 1, 1, 0.055f) : QColor::fromRgbF(0, 0, 0, 0.035f));
        painter.setPen(QPen(Colori::colore(Colori::separatore, palette), 1));
        painter.drawPath(forma);
    });
}

} // namespace orvanto
