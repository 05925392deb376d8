#include "foundation/ui/Caratteri.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace orvanto {

QFont Caratteri::sistema(double punti, QFont::Weight peso) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Qt's points follow the screen's dots per inch; ours are pixels.
    font.setPointSizeF(punti * 72.0 / (dpi > 0 ? dpi : 96.0));
    font.setWeight(peso);
    return font;
}

} // namespace orvanto
