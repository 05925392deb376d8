#pragma once

#include <QWidget>

#include <functional>

namespace orvanto {

// The small grip in a growable row's bottom-right corner. Dragging it reports
// how far the pointer went down the screen since the press.
class ManigliaAllunga : public QWidget {
    Q_OBJECT

  public:
    explicit ManigliaAllunga(QWidget* parent = nullptr);

    std::function<void()> suInizio;
    std::function<void(double)> suTrascina;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    double yInizio_ = 0;
};

} // namespace orvanto
