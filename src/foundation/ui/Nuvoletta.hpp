#pragma once

#include <QWidget>

namespace orvanto {

// The frame of a popover: a rounded panel with a soft shadow where the
// desktop composites windows (rounded and outlined where it does not), shown
// under an anchor and kept inside the anchor's screen. Closes on a click
// elsewhere and is deleted when closed.
class Nuvoletta : public QWidget {
  public:
    // `contenuto` becomes its child.
    Nuvoletta(QWidget* ancora, QWidget* contenuto);

    // Shows it under `ancora`, centred on it, inside the screen.
    void mostraSotto(const QWidget& ancora);

    // The room around the panel that the shadow takes; 0 without one.
    int ombra() const { return ombra_; }

    static constexpr qreal raggio = 10;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QRectF pannello() const;

    int ombra_ = 0;
};

} // namespace orvanto
