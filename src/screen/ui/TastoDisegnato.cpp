#include "screen/ui/TastoDisegnato.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace orvanto {

namespace {
constexpr int altezza = 22;
constexpr int larghezzaMinima = 36;
constexpr int margini = 18;
} // namespace

TastoDisegnato::TastoDisegnato(const QString& scritta, QWidget* parent) : QWidget(parent), scritta_(scritta) {
    QFont carattere = font();
    carattere.setPixelSize(12);
    carattere.setWeight(QFont::Medium);
    setFont(carattere);
    setAccessibleName(scritta);
    const int testo = QFontMetrics(carattere).horizontalAdvance(scritta);
    setFixedSize(std::max(larghezzaMinima, testo + margini), altezza);
}

void TastoDisegnato::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, qRound(0.3 * 255)), 1));
    painter.setBrush(QColor(255, 255, 255, qRound(0.08 * 255)));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.setPen(QColor(255, 255, 255, qRound(0.7 * 255)));
    painter.drawText(rect(), Qt::AlignCenter, scritta_);
}

} // namespace orvanto
