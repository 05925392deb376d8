#include "foundation/ui/Nuvoletta.hpp"

#include "foundation/ui/Colori.hpp"
#include "foundation/ui/Trasparenza.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace orvanto {
namespace {

constexpr int distanza = 4;
constexpr int larghezzaOmbra = 12;

} // namespace

Nuvoletta::Nuvoletta(QWidget* ancora, QWidget* contenuto)
    : QWidget(ancora->window(), Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("tendina"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (trasparenzaPossibile()) {
        ombra_ = larghezzaOmbra;
        setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(ombra_, ombra_ / 2, ombra_, ombra_ + ombra_ / 2);
    layout->addWidget(contenuto);
    adjustSize();
}

QRectF Nuvoletta::pannello() const {
    return QRectF(rect()).adjusted(ombra_ + 0.5, ombra_ / 2 + 0.5, -ombra_ - 0.5, -ombra_ - ombra_ / 2 - 0.5);
}

void Nuvoletta::mostraSotto(const QWidget& ancora) {
    const QPoint basso = ancora.mapToGlobal(QPoint(ancora.width() / 2, ancora.height()));
    // The panel, not its shadow, sits under the anchor.
    QPoint punto(basso.x() - width() / 2, basso.y() + distanza - ombra_ / 2);
    if (const QScreen* screen = ancora.screen()) {
        const QRect area = screen->availableGeometry();
        punto.setX(std::clamp(punto.x(), area.left() - ombra_, std::max(area.left(), area.right() + 1 + ombra_ - width())));
        punto.setY(std::clamp(punto.y(), area.top() - ombra_ / 2,
                              std::max(area.top(), area.bottom() + 1 + ombra_ - height())));
    }
    move(punto);
    show();
}

void Nuvoletta::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (ombra_ > 0) return;
    // Without transparency the window itself takes the rounded shape.
    QPainterPath forma;
    forma.addRoundedRect(QRectF(rect()), raggio, raggio);
    setMask(QRegion(forma.toFillPolygon().toPolygon()));
}

void Nuvoletta::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colori = palette();
    const bool buio = Colori::scuro(colori);
    // The shadow: rounded rings fading outwards, a little lower than the panel.
    for (int i = ombra_; i > 0; --i) {
        QColor ombra(0, 0, 0, static_cast<int>((buio ? 70.0 : 34.0) * (1.0 - double(i) / ombra_) / ombra_ * 3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(ombra);
        painter.drawRoundedRect(pannello().adjusted(-i, -i + 2, i, i + 2), raggio + i, raggio + i);
    }
    painter.setBrush(colori.color(QPalette::Window));
    painter.setPen(QPen(Colori::colore(Colori::separatore, colori, buio ? 3.0 : 1.5), 1.0));
    painter.drawRoundedRect(pannello(), raggio, raggio);
}

} // namespace orvanto
