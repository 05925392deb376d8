#include "foundation/ui/PulsanteSimbolo.hpp"

namespace orvanto {

PulsanteSimbolo::PulsanteSimbolo(Simbolo simbolo, const QString& tooltip, QWidget* parent)
    : QPushButton(parent) {
    setFlat(true);
    setText({});
    setFocusPolicy(Qt::TabFocus);
    Tinta::simbolo(this, std::move(simbolo));
    setToolTip(tooltip);
    setFixedWidth(18);
}

} // namespace orvanto
