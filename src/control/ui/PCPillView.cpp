#include "control/ui/PCPillView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCFont.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/Riquadro.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace orvanto {
namespace {

QColor sfondo(PCPillView::Kind kind, const QPalette& palette) {
    switch (kind) {
    case PCPillView::Kind::allowed:
        return Colori::colore(Colori::verde, palette, 0.16);
    case PCPillView::Kind::denied:
        return Colori::colore(Colori::rosso, palette, 0.14);
    case PCPillView::Kind::neutral:
        break;
    }
    return Colori::colore(Colori::etichettaQuaternaria, palette, 0.14);
}

// Light text is darker than the tinted fill it lies on, so that it reads
// there at 4.5:1.
QColor testo(PCPillView::Kind kind, const QPalette& palette) {
    const bool scuro = Colori::scuro(palette);
    switch (kind) {
    case PCPillView::Kind::allowed:
        return scuro ? QColor::fromRgbF(0.37f, 0.88f, 0.5f) : QColor(16, 100, 40);
    case PCPillView::Kind::denied:
        return scuro ? QColor::fromRgbF(1.0f, 0.55f, 0.52f) : QColor(170, 20, 16);
    case PCPillView::Kind::neutral:
        break;
    }
    return Colori::colore(Colori::etichettaSecondaria, palette);
}

} // namespace

PCPillView::PCPillView(const QString& text, Kind kind, QWidget* parent)
    : QWidget(parent), label_(new PCLabel(text)), kind_(kind) {
    label_->setFont(PCFont::pill());
    label_->setIntero(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(label_);
    applyColors();
}

void PCPillView::applyColors() {
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        QPalette etichetta = label_->palette();
        etichetta.setColor(QPalette::WindowText, testo(kind_, palette));
        label_->setPalette(etichetta);
    });
    update();
}

void PCPillView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void PCPillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        const QColor colore = sfondo(kind_, palette);
        dipingiRiquadro(painter, rect(), 11, colore, colore);
    });
}

} // namespace orvanto
