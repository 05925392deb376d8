#include "foundation/ui/EtichettaACapo.hpp"

#include <algorithm>

namespace orvanto {

EtichettaACapo::EtichettaACapo(const QString& testo, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(testo);
    setWordWrap(true);
}

QSize EtichettaACapo::minimumSizeHint() const {
    const QSize piccola = QLabel::minimumSizeHint();
    return {piccola.width(), std::max(piccola.height(), altezzaRighe(*this))};
}

int EtichettaACapo::altezzaRighe(const QLabel& etichetta) {
    return etichetta.width() > 0 ? etichetta.heightForWidth(etichetta.width()) : 0;
}

void EtichettaACapo::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Its lines, and so its least height, follow its width.
    updateGeometry();
}

} // namespace orvanto
