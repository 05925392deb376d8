#include "control/ui/PCCardView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/Riquadro.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"

#include <QPainter>

namespace orvanto {

PCCardView* PCCardView::make(double cornerRadius, QWidget* parent) { return new PCCardView(cornerRadius, parent); }

PCCardView::PCCardView(double cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {}

void PCCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        dipingiRiquadro(painter, rect(), cornerRadius_, Colori::colore(Colori::sfondoControllo, palette),
                        Colori::colore(PCColor::separator, palette));
    });
}

} // namespace orvanto
