#include "control/ui/PCIndicatorView.hpp"

#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvanto {
namespace {

constexpr double raggioPunto = 4;
constexpr double spessoreAlone = 3;

} // namespace

PCIndicatorView::PCIndicatorView(QWidget* parent)
    : QWidget(parent), image_(new QLabel), current_(Dot{Colori::etichettaTerziaria, false}) {
    image_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image_);
    setCurrent(current_);
}

void PCIndicatorView::setCurrent(Kind kind) {
    current_ = std::move(kind);
    if (const auto* simbolo = std::get_if<Symbol>(&current_)) {
        Tinta::simbolo(image_, Simbolo{simbolo->name, 15, QFont::Medium, simbolo->tint, {}});
        image_->show();
    } else {
        Tinta::simbolo(image_, std::nullopt);
        image_->hide();
    }
    update();
}

void PCIndicatorView::paintEvent(QPaintEvent*) {
    const auto* punto = std::get_if<Dot>(&current_);
    if (!punto) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centro = QRectF(rect()).center();
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        // The halo is a faint ring around the dot, so a live state stands
        // out from a quiet one.
        if (punto->halo) {
            painter.setBrush(Colori::colore(punto->color, palette, 0.18));
            painter.drawEllipse(centro, raggioPunto + spessoreAlone, raggioPunto + spessoreAlone);
        }
        painter.setBrush(Colori::colore(punto->color, palette));
        painter.drawEllipse(centro, raggioPunto, raggioPunto);
    });
}

} // namespace orvanto
