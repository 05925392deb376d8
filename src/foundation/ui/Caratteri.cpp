#include "foundation/ui/Caratteri.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace orvanto {
namespace {

constexpr double corpo = 13.0;

} // namespace

QFont Caratteri::sistema(double punti, QFont::Weight peso) {
    // The application's font: the desktop's, or the one the user gave Qt.
    QFont font = QGuiApplication::font();
    const double scala = punti / corpo;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * scala);
    else
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scala))));
    font.setWeight(peso);
    return font;
}

} // namespace orvanto
