#include "app/ui/SoftButton.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/AnelloFuoco.hpp"
#include "foundation/ui/Colori.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace orvanto {
namespace {

constexpr qreal raggioPulsante = 7.0;
constexpr int spazioIcona = 4;

} // namespace

SoftButton::SoftButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFont(Caratteri::sistema(13.5));
    setAttribute(Qt::WA_Hover);
}

void SoftButton::setTesto(const QString& testo) {
    testo_ = testo;
    aggiornaTitolo();
}

void SoftButton::aggiornaTitolo() {
    setText(testo_);
    updateGeometry();
    update();
}

QSize SoftButton::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(testo_);
    if (!icon().isNull()) width += iconSize().width() + (testo_.isEmpty() ? 0 : spazioIcona);
    return {width, 30};
}

void SoftButton::enterEvent(QEnterEvent* event) {
    isHovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void SoftButton::leaveEvent(QEvent* event) {
    isHovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void SoftButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colori = palette();
    const QColor sfondo = isHovered_ ? Colori::colore(Colori::accento, colori, 0.1)
                                     : Colori::colore(Colori::sfondoControllo, colori);
    const QColor bordo = Colori::colore(Colori::separatore, colori, isHovered_ ? 0.4 : 0.25);
    // The one-pixel border sits inside the bounds, as a layer border does.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(bordo, 1.0));
    painter.setBrush(sfondo);
    painter.drawRoundedRect(box, raggioPulsante, raggioPulsante);
    AnelloFuoco::disegna(painter, *this, rect(), raggioPulsante);

    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(testo_);
    const QSize iconSize_ = icon().isNull() ? QSize() : iconSize();
    const int total =
        textWidth + (iconSize_.isValid() ? iconSize_.width() + (testo_.isEmpty() ? 0 : spazioIcona) : 0);
    int x = (width() - total) / 2;
    if (iconSize_.isValid()) {
        const QPixmap pixmap =
            icon().pixmap(iconSize_, devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(QPoint(x, (height() - iconSize_.height()) / 2), pixmap);
        x += iconSize_.width() + spazioIcona;
    }
    painter.setFont(font());
    painter.setPen(Colori::colore(Colori::etichetta, colori));
    painter.drawText(QRect(x, 0, textWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, testo_);
}

} // namespace orvanto
