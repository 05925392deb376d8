#include "guide/ui/GDSeparatore.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Colori.hpp"

#include <QEvent>
#include <QPainter>

namespace orvanto {

GDSeparatore::GDSeparatore(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void GDSeparatore::paintEvent(QPaintEvent*) {
    QPainter pittore(this);
    eseguiConAspettoDellaVista(
        *this, [&](const QPalette& palette) { pittore.fillRect(rect(), Colori::colore(Colori::separatore, palette)); });
}

void GDSeparatore::changeEvent(QEvent* evento) {
    if (evento->type() == QEvent::PaletteChange || evento->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(evento);
}

} // namespace orvanto
