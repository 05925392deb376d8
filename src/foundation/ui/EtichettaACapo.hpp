#pragma once

#include <QLabel>

namespace orvanto {

// A plain-text label that wraps its text and shows all its lines: its least
// height is that of its lines at the width it has, so that a larger desktop
// font makes the window around it taller rather than cutting lines.
class EtichettaACapo : public QLabel {
  public:
    explicit EtichettaACapo(const QString& testo = {}, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

    // The height of `etichetta`'s lines at the width it has; none before it has one.
    static int altezzaRighe(const QLabel& etichetta);

  protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace orvanto
