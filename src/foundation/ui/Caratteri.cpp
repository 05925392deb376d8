#include "foundation/ui/Caratteri.hpp"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace orvanto {
namespace {

constexpr double corpo = 13.0;

// Sized from the application's font (the desktop's, or the one the user gave
// Qt), so a larger desktop font enlarges every text of ours alike.
bool cifreUguali(const QFont& font) {
    const QFontMetricsF metriche(font);
    const qreal zero = metriche.horizontalAdvance(QLatin1Char('0'));
    for (char cifra = '1'; cifra <= '9'; ++cifra)
        if (std::abs(metriche.horizontalAdvance(QLatin1Char(cifra)) - zero) > 0.01) return false;
    return true;
}

QFont allaMisura(QFont font, double punti, QFont::Weight peso) {
    const QFont desktop = QGuiApplication::font();
    const double scala = punti / corpo;
    if (desktop.pointSizeF() > 0)
        font.setPointSizeF(desktop.pointSizeF() * scala);
    else
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(desktop.pixelSize() * scala))));
    font.setWeight(peso);
    return font;
}

} // namespace

QFont Caratteri::sistema(double punti, QFont::Weight peso) {
    return allaMisura(QGuiApplication::font(), punti, peso);
}

QFont Caratteri::fisso(double punti, QFont::Weight peso) {
    return allaMisura(QFontDatabase::systemFont(QFontDatabase::FixedFont), punti, peso);
}

QFont Caratteri::cifreFisse(double punti, QFont::Weight peso) {
    QFont sistema = Caratteri::sistema(punti, peso);
    return cifreUguali(sistema) ? sistema : Caratteri::fisso(punti, peso);
}

} // namespace orvanto
