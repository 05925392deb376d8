#pragma once

#include "control/ui/PCEdge.hpp"

#include <QWidget>

#include <optional>

namespace orvanto {

class PCLabel;

// One computer's screen in the edge diagram: a small rounded tile, squared
// on the side that touches the other tile, with an optional lit bar on a
// side, filled with the accent while the pointer is on it.
class PCScreenTile : public QWidget {
  public:
    explicit PCScreenTile(const QString& caption, QWidget* parent = nullptr);

    PCEdge joinedEdge() const { return joinedEdge_; }
    void setJoinedEdge(PCEdge edge);
    std::optional<PCEdge> litEdge() const { return litEdge_; }
    void setLitEdge(std::optional<PCEdge> edge);
    bool highlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    QString caption() const;
    void setCaption(const QString& caption);

    PCLabel* label() const { return label_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PCLabel* label_;
    PCEdge joinedEdge_ = PCEdge::right;
    std::optional<PCEdge> litEdge_;
    bool highlighted_ = false;
};

} // namespace orvanto
