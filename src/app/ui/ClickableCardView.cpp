#include "app/ui/ClickableCardView.hpp"

#include "foundation/ui/Colori.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

namespace orvanto {
namespace {

constexpr qreal raggio = 12.0;
constexpr qreal opacitaDisabilitata = 0.55;

} // namespace

ClickableCardView::ClickableCardView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
}

void ClickableCardView::setStile(Stile stile) {
    stile_ = stile;
    aggiornaAspetto();
}

void ClickableCardView::setAzione(QObject* target, Azione azione) {
    target_ = target;
    azione_ = std::move(azione);
}

QColor ClickableCardView::sfondo() const {
    const QPalette& colori = palette();
    if (!isEnabled()) return Colori::colore(Colori::separatore, colori, 0.1);
    if (isPressed_) return Colori::colore(Colori::accento, colori, 0.2);
    if (isHovered_) return Colori::colore(Colori::accento, colori, 0.1);
    if (stile_ == Stile::fascia) return Colori::colore(Colori::etichettaQuaternaria, colori, 0.045);
    return Colori::colore(Colori::sfondoControllo, colori);
}

QColor ClickableCardView::bordo() const {
    return Colori::colore(Colori::separatore, palette(), isHovered_ ? 0.4 : 0.2);
}

void ClickableCardView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // A disabled card fades whole, its row included.
        if (isEnabled()) {
            setGraphicsEffect(nullptr);
            velo_ = nullptr;
        } else if (!velo_) {
            velo_ = new QGraphicsOpacityEffect(this);
            velo_->setOpacity(opacitaDisabilitata);
            setGraphicsEffect(velo_);
        }
        aggiornaAspetto();
    }
    QWidget::changeEvent(event);
}

void ClickableCardView::enterEvent(QEnterEvent* event) {
    if (attiva()) {
        isHovered_ = true;
        setCursor(Qt::PointingHandCursor);
        aggiornaAspetto();
    }
    QWidget::enterEvent(event);
}

void ClickableCardView::leaveEvent(QEvent* event) {
    if (attiva()) {
        isHovered_ = false;
        setCursor(Qt::ArrowCursor);
        aggiornaAspetto();
    }
    QWidget::leaveEvent(event);
}

void ClickableCardView::mousePressEvent(QMouseEvent* event) {
    if (attiva() && event->button() == Qt::LeftButton) {
        isPressed_ = true;
        aggiornaAspetto();
    }
    QWidget::mousePressEvent(event);
}

void ClickableCardView::mouseReleaseEvent(QMouseEvent* event) {
    if (!reagisceAlClick_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    isPressed_ = false;
    aggiornaAspetto();
    if (isEnabled() && rect().contains(event->position().toPoint()) && target_ && azione_) azione_(*this);
}

void ClickableCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(bordo(), 1.0));
    painter.setBrush(sfondo());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), raggio, raggio);
}

} // namespace orvanto
