#include "guide/ui/GDCardView.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"

#include <QPainter>
#include <QPainterPath>

namespace orvanto {

GDCardView::GDCardView(bool prominente, double raggio, QWidget* parent)
    : QFrame(parent), prominente_(prominente), raggio_(raggio) {}

void GDCardView::paintEvent(QPaintEvent*) {
    QPainter pittore(this);
    pittore.setRenderHint(QPainter::Antialiasing);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        QPainterPath forma;
        forma.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), raggio_, raggio_);
        pittore.fillPath(forma, Colori::colore(Colori::sfondoControllo, palette, prominente_ ? 1.0 : 0.55));
        pittore.setPen(QPen(Colori::colore(Colori::separatore, palette), 1));
        pittore.drawPath(forma);
    });
}

GDCardView* gdCard(bool prominente, double raggio) { return new GDCardView(prominente, raggio); }

} // namespace orvanto
