#pragma once

#include "control/ui/PCEdge.hpp"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace orvanto {

class PCScreenTile;

// The two computers side by side, this one away from the edge the pointer
// leaves through, an arrow between them while a session runs, the facing
// sides lit, and the other tile highlighted while the pointer is there.
// Sides are physical: the picture is laid out left to right under any
// language.
class PCEdgeDiagramView : public QWidget {
  public:
    enum class Mode { idle, connected, away };

    explicit PCEdgeDiagramView(QWidget* parent = nullptr);

    // Stores the edge and mode and redraws the picture for them.
    void show(PCEdge edge, Mode mode);
    using QWidget::show;

    PCEdge edge() const { return edge_; }
    Mode mode() const { return mode_; }
    PCScreenTile* thisTile() const { return thisTile_; }
    PCScreenTile* otherTile() const { return otherTile_; }
    QLabel* arrow() const { return arrow_; }

  private:
    PCScreenTile* thisTile_;
    PCScreenTile* otherTile_;
    QLabel* arrow_;
    QHBoxLayout* row_;
    PCEdge edge_ = PCEdge::right;
    Mode mode_ = Mode::idle;
};

} // namespace orvanto
