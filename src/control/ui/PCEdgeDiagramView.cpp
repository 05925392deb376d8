#include "control/ui/PCEdgeDiagramView.hpp"

#include "control/ui/PCColor.hpp"
#include "control/ui/PCScreenTile.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/ui/Tinta.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace orvanto {

PCEdgeDiagramView::PCEdgeDiagramView(QWidget* parent)
    : QWidget(parent), thisTile_(new PCScreenTile(testoPC("pc.diagram.this"))),
      otherTile_(new PCScreenTile(testoPC("pc.diagram.other"))), arrow_(new QLabel), row_(new QHBoxLayout(this)) {
    // The sides are the screens' real sides, also under a right-to-left language.
    setLayoutDirection(Qt::LeftToRight);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    arrow_->setFixedWidth(9);
    arrow_->setAlignment(Qt::AlignCenter);
    show(PCEdge::right, Mode::idle);
}

void PCEdgeDiagramView::show(PCEdge edge, Mode mode) {
    edge_ = edge;
    mode_ = mode;
    const bool sessione = mode != Mode::idle;
    Tinta::simbolo(arrow_, Simbolo{edge == PCEdge::right ? "arrow.right" : "arrow.left", 9, QFont::DemiBold,
                                   PCColor::accent, localizedName(edge)});
    arrow_->setVisible(sessione);

    // This computer sits on the side away from the exit edge.
    while (row_->count() > 0) delete row_->takeAt(0);
    const bool questoPrima = edge == PCEdge::right;
    row_->addWidget(questoPrima ? thisTile_ : otherTile_, 0, Qt::AlignVCenter);
    row_->addWidget(arrow_, 0, Qt::AlignVCenter);
    row_->addWidget(questoPrima ? otherTile_ : thisTile_, 0, Qt::AlignVCenter);
    row_->addStretch(1);

    thisTile_->setJoinedEdge(edge);
    otherTile_->setJoinedEdge(opposite(edge));
    thisTile_->setLitEdge(sessione ? std::optional(edge) : std::nullopt);
    otherTile_->setLitEdge(sessione ? std::optional(opposite(edge)) : std::nullopt);
    otherTile_->setHighlighted(mode == Mode::away);
    otherTile_->setCaption(mode == Mode::away ? testoPC("pc.diagram.cursorHere") : testoPC("pc.diagram.other"));
}

} // namespace orvanto
