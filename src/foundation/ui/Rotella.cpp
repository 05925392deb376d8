#include "foundation/ui/Rotella.hpp"

#include "foundation/ui/Colori.hpp"

#include <QPainter>

namespace orvanto {
namespace {

constexpr int raggi = 8;

} // namespace

Rotella::Rotella(QWidget* parent) : QWidget(parent) {
    setFixedSize(sizeHint());
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        passo_ = (passo_ + 1) % raggi;
        update();
    });
    hide();
}

void Rotella::avvia() {
    timer_.start();
    show();
}

void Rotella::ferma() {
    timer_.stop();
    hide();
}

void Rotella::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal r = std::min(width(), height()) / 2.0;
    for (int i = 0; i < raggi; ++i) {
        // The spoke at the current step is darkest; the others trail off.
        const int eta = (passo_ - i + raggi) % raggi;
        const double alpha = 1.0 - eta * (0.8 / raggi);
        painter.setPen(QPen(Colori::colore(Colori::etichettaSecondaria, palette(), alpha), r * 0.22,
                            Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.9));
        painter.rotate(360.0 / raggi);
    }
}

} // namespace orvanto
