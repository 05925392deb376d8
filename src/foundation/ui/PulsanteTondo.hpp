#pragma once

#include <QPushButton>

namespace orvanto {

// A round button without a border that shows one symbol: a soft disc that
// lights up under the pointer, the symbol in its middle. The start window's
// help, update-check and download buttons.
class PulsanteTondo : public QPushButton {
  public:
    // `lato`: the diameter, in points.
    explicit PulsanteTondo(int lato, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanto
