#pragma once

#include "foundation/ui/Tinta.hpp"

#include <QPushButton>

namespace orvanto {

// A borderless button that shows one symbol and no title, 18 points wide:
// the shape of the padlocks and info buttons placed beside a setting.
class PulsanteSimbolo : public QPushButton {
    Q_OBJECT

  public:
    PulsanteSimbolo(Simbolo simbolo, const QString& tooltip, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvanto
