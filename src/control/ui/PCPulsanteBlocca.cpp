#include "control/ui/PCPulsanteBlocca.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QPainter>
#include <QStyleOptionButton>

namespace orvanto {
namespace {

constexpr int spazioIcona = 4;

} // namespace

PCPulsanteBlocca::PCPulsanteBlocca(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setFont(Caratteri::sistema(11, QFont::DemiBold));
    setAutoDefault(false);
    Tinta::testo(this, Colori::rosso);
    Tinta::simbolo(this, Simbolo{"hand.raised.fill", 10, QFont::DemiBold, Colori::rosso, title});
    setAccessibleName(title);
}

QSize PCPulsanteBlocca::sizeHint() const {
    const QFontMetrics metriche(font());
    const int icona = icon().isNull() ? 0 : iconSize().width() + spazioIcona;
    return {icona + metriche.horizontalAdvance(text()) + 22, 24};
}

void PCPulsanteBlocca::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colori = palette();
    const QRectF fondo = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Colori::colore(Colori::rosso, colori, isDown() ? 0.24 : 0.13));
    painter.drawRoundedRect(fondo, 6, 6);
    if (hasFocus()) {
        painter.setPen(QPen(Colori::colore(Colori::accento, colori, 0.6), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(fondo.adjusted(1, 1, -1, -1), 5, 5);
    }
    // Symbol and title, centred together.
    const QFontMetrics metriche(font());
    const QSize icona = icon().isNull() ? QSize() : iconSize();
    const int larghezza =
        (icona.isEmpty() ? 0 : icona.width() + spazioIcona) + metriche.horizontalAdvance(text());
    int x = (width() - larghezza) / 2;
    if (!icona.isEmpty()) {
        icon().paint(&painter, QRect(QPoint(x, (height() - icona.height()) / 2), icona));
        x += icona.width() + spazioIcona;
    }
    painter.setPen(colori.color(QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace orvanto
