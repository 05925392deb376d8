#include "control/ui/PCDigitView.hpp"

#include "control/ui/PCKitShim.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanto {

PCDigitView::PCDigitView(QWidget* parent) : QWidget(parent) {
    label_ = makeLabel({}, PCFont::digit(), Colori::etichetta);
    label_->setParent(this);
    label_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    setFixedSize(56, 72);
    setDigit(QStringLiteral("0"));
}

void PCDigitView::setDigit(const QString& digit) {
    digit_ = digit;
    label_->setText(digit);
    setAccessibleName(digit);
}

void PCDigitView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Colori::colore(Colori::separatore, palette()), 0.5));
    painter.setBrush(PCColor::capFill(palette()));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 9, 9);
}

} // namespace orvanto
