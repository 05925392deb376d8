#pragma once

#include <QPushButton>

namespace orvanto {

// The red block button of the pair panel: a red symbol and title on a faint
// red fill that deepens while pressed.
class PCPulsanteBlocca : public QPushButton {
  public:
    explicit PCPulsanteBlocca(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanto
