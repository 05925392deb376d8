#pragma once

#include <QFrame>

namespace orvanto {

// A rounded card behind a group of views; a prominent one stands out more
// from the window. Its colours follow the window's appearance.
class GDCardView final : public QFrame {
  public:
    explicit GDCardView(bool prominente, double raggio = 10, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* evento) override;

  private:
    bool prominente_;
    double raggio_;
};

// A card as the guide's views make one.
GDCardView* gdCard(bool prominente, double raggio = 10);

} // namespace orvanto
