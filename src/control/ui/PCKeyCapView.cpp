#include "control/ui/PCKeyCapView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/Riquadro.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Caratteri.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace orvanto {

PCKeyCapView::PCKeyCapView(const QString& text, double size, QWidget* parent)
    : QWidget(parent), label_(makeLabel(text, Caratteri::fisso(size, QFont::Medium), PCColor::primaryText)) {
    // Larger text gets roomier insets.
    const int verticale = size > 12 ? 7 : 5;
    const int orizzontale = size > 12 ? 11 : 8;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(orizzontale, verticale, orizzontale, verticale);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The keys read whole, also to the layouts around it before its own has run.
    label_->setIntero(true);
    layout->addWidget(label_);
}

void PCKeyCapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        dipingiRiquadro(painter, rect(), 5, PCColor::capFill(palette), Colori::colore(PCColor::separator, palette));
    });
}

} // namespace orvanto
