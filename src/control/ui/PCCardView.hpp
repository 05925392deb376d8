#pragma once

#include "control/ui/PCMetrics.hpp"

#include <QWidget>

namespace orvanto {

// The rounded card behind a row or a panel: the base colour inside a
// separator-coloured edge, both resolved for the card's palette at each
// paint, so a switch between light and dark recolours it in place.
class PCCardView : public QWidget {
  public:
    static PCCardView* make(double cornerRadius = PCMetrics::rowCardRadius, QWidget* parent = nullptr);

    double cornerRadius() const { return cornerRadius_; }

  protected:
    PCCardView(double cornerRadius, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;

  private:
    double cornerRadius_;
};

} // namespace orvanto
