#include "foundation/ui/Caratteri.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace orvanto {
namespace {

QFont allaMisura(QFont font, double punti, QFont::Weight peso) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Qt's points follow the screen's dots per inch; ours are pixels.
    font.setPointSizeF(punti * 72.0 / (dpi > 0 ? dpi : 96.0));
    font.setWeight(peso);
    return font;
}

} // namespace

QFont Caratteri::sistema(double punti, QFont::Weight peso) {
    return allaMisura(QFontDatabase::systemFont(QFontDatabase::GeneralFont), punti, peso);
}

QFont Caratteri::fisso(double punti, QFont::Weight peso) {
    return allaMisura(QFontDatabase::systemFont(QFontDatabase::FixedFont), punti, peso);
}

} // namespace orvanto
