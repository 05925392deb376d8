#include "control/ui/PCLabel.hpp"

#include "foundation/ui/EtichettaACapo.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace orvanto {

PCLabel::PCLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

QSize PCLabel::minimumSizeHint() const {
    if (wordWrap()) {
        const QSize piccola = QLabel::minimumSizeHint();
        if (!intero_) return piccola;
        return {piccola.width(), std::max(piccola.height(), EtichettaACapo::altezzaRighe(*this))};
    }
    const QSize intera = QLabel::minimumSizeHint();
    if (intero_) return intera;
    const int ellissi = fontMetrics().horizontalAdvance(QStringLiteral("…"));
    const QMargins bordi = contentsMargins();
    return {std::min(intera.width(), ellissi + bordi.left() + bordi.right() + 2 * margin()), intera.height()};
}

int PCLabel::heightForWidth(int width) const { return QLabel::heightForWidth(std::min(width, maximumWidth())); }

void PCLabel::setIntero(bool intero) {
    if (intero_ == intero) return;
    intero_ = intero;
    updateGeometry();
}

void PCLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Its lines, and so its least height, follow its width.
    if (intero_ && wordWrap()) updateGeometry();
}

void PCLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString mostrato = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), mostrato, foregroundRole());
}

PCLabel* makeLabel(const QString& text, const QFont& font, Colori::Ruolo colore, QWidget* parent) {
    auto* label = new PCLabel(text, parent);
    label->setFont(font);
    Tinta::testo(label, colore);
    return label;
}

} // namespace orvanto
