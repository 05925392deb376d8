#include "control/ui/PCDigitView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "control/ui/Riquadro.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanto {

PCDigitView::PCDigitView(QWidget* parent) : QWidget(parent) {
    label_ = makeLabel({}, PCFont::digit(), PCColor::primaryText, this);
    label_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    // The box's size, or more where a larger desktop font needs it for the digit.
    const QSize cifra = QFontMetrics(PCFont::digit()).size(Qt::TextSingleLine, QStringLiteral("0"));
    setFixedSize(PCMetrics::digitSize.expandedTo(cifra + QSize(16, 16)));
    setDigit(QStringLiteral("0"));
}

void PCDigitView::setDigit(const QString& digit) {
    digit_ = digit;
    label_->setText(digit);
    setAccessibleName(digit);
}

void PCDigitView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& colori) {
        dipingiRiquadro(painter, rect(), 9, PCColor::capFill(colori),
                        Colori::colore(PCColor::separator, colori));
    });
}

} // namespace orvanto
