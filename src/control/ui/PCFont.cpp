#include "control/ui/PCFont.hpp"

#include "foundation/ui/Caratteri.hpp"

#include <QFont>
#include <QFontMetricsF>

#include <cmath>

namespace orvanto::PCFont {
namespace {

bool cifreUguali(const QFont& font) {
    const QFontMetricsF metriche(font);
    const qreal zero = metriche.horizontalAdvance(QLatin1Char('0'));
    for (char cifra = '1'; cifra <= '9'; ++cifra)
        if (std::abs(metriche.horizontalAdvance(QLatin1Char(cifra)) - zero) > 0.01) return false;
    return true;
}

// Counters and codes must not jitter as their digits change; Qt 6.4 cannot
// ask a font for tabular figures, so a font whose digits differ in width
// gives way to the fixed-pitch one.
QFont cifreFisse(double punti, QFont::Weight peso) {
    QFont sistema = Caratteri::sistema(punti, peso);
    return cifreUguali(sistema) ? sistema : Caratteri::fisso(punti, peso);
}

// Each call site's lambda is its own type, so each font has its own static.
// Never destroyed: a font released after the application would reach into
// Qt's font cache, which is gone by then.
template <typename Crea>
const QFont& unaVolta(Crea crea) {
    static const QFont* font = new QFont(crea());
    return *font;
}

} // namespace

const QFont& title() { return unaVolta([] { return Caratteri::sistema(22, QFont::DemiBold); }); }
const QFont& body() { return unaVolta([] { return Caratteri::sistema(13); }); }
const QFont& digit() { return unaVolta([] { return cifreFisse(40, QFont::DemiBold); }); }
const QFont& counter() { return unaVolta([] { return cifreFisse(17, QFont::DemiBold); }); }
const QFont& subject() { return unaVolta([] { return Caratteri::sistema(13, QFont::DemiBold); }); }
const QFont& role() { return unaVolta([] { return Caratteri::sistema(11); }); }
const QFont& hint() { return unaVolta([] { return Caratteri::sistema(11); }); }
const QFont& sectionHeader() { return unaVolta([] { return Caratteri::sistema(11, QFont::DemiBold); }); }
const QFont& button() { return unaVolta([] { return Caratteri::sistema(12); }); }
const QFont& detail() { return unaVolta([] { return Caratteri::sistema(11.5); }); }
const QFont& bandTitle() { return unaVolta([] { return Caratteri::sistema(12.5, QFont::DemiBold); }); }
const QFont& pill() { return unaVolta([] { return Caratteri::sistema(10.5, QFont::Medium); }); }
const QFont& log() { return unaVolta([] { return Caratteri::fisso(11); }); }

} // namespace orvanto::PCFont
