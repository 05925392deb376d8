#include "control/ui/PCScreenTile.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCMetrics.hpp"
#include "foundation/ui/AspettoDellaVista.hpp"
#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvanto {

PCScreenTile::PCScreenTile(const QString& caption, QWidget* parent)
    : QWidget(parent), label_(makeLabel(caption, Caratteri::sistema(8.5), PCColor::tertiaryText)) {
    // The tile's size, or more where its caption needs it at the desktop's font.
    setMinimumSize(PCMetrics::screenTileSize);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label_->setAlignment(Qt::AlignCenter);
    label_->setIntero(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(label_, 0, Qt::AlignCenter);
}

void PCScreenTile::setJoinedEdge(PCEdge edge) {
    joinedEdge_ = edge;
    update();
}

void PCScreenTile::setLitEdge(std::optional<PCEdge> edge) {
    litEdge_ = edge;
    update();
}

void PCScreenTile::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    Tinta::testo(label_, highlighted ? PCColor::accent : PCColor::tertiaryText);
    update();
}

QString PCScreenTile::caption() const { return label_->text(); }

void PCScreenTile::setCaption(const QString& caption) {
    label_->setText(caption);
    update();
}

void PCScreenTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto lato = [&r](PCEdge edge, double larghezza) {
        return QRectF(edge == PCEdge::right ? r.right() - larghezza : r.left(), r.top(), larghezza, r.height());
    };
    QPainterPath corpo;
    corpo.addRoundedRect(r, 4, 4);
    // The joined side's corners are squared: one shape, filled once, so a
    // translucent fill does not darken where the two overlap.
    QPainterPath striscia;
    striscia.addRect(lato(joinedEdge_, 4));
    eseguiConAspettoDellaVista(*this, [&](const QPalette& palette) {
        const QColor riempimento = highlighted_ ? Colori::colore(PCColor::accent, palette, 0.16)
                                                : Colori::colore(Colori::etichettaQuaternaria, palette, 0.07);
        painter.fillPath(corpo.united(striscia), riempimento);
        painter.strokePath(corpo, QPen(Colori::colore(PCColor::tertiaryText, palette, 0.55), 1));
        if (litEdge_) painter.fillRect(lato(*litEdge_, 2), Colori::colore(PCColor::accent, palette));
    });
}

} // namespace orvanto
