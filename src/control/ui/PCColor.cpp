#include "control/ui/PCColor.hpp"

namespace orvanto::PCColor {

QColor capFill(const QPalette& palette) {
    return Colori::scuro(palette) ? QColor::fromRgbF(1, 1, 1, 0.11f) : QColor::fromRgbF(0, 0, 0, 0.05f);
}

} // namespace orvanto::PCColor
