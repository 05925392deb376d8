#pragma once

#include <QFont>

namespace orvanto {

// The desktop's UI font at a size of our layouts. Our windows were drawn
// for body text of 13 (one unit a logical pixel); the desktop's own body
// size scales every size, so a larger desktop font enlarges all our text.
struct Caratteri {
    static QFont sistema(double punti, QFont::Weight peso = QFont::Normal);
    // The desktop's fixed-pitch font, sized alike.
    static QFont fisso(double punti, QFont::Weight peso = QFont::Normal);
    // The system font where its digits all have one width, else the
    // fixed-pitch one: counters and figures must not jitter as their digits
    // change, and Qt 6.4 cannot ask a font for tabular figures.
    static QFont cifreFisse(double punti, QFont::Weight peso = QFont::Normal);

    // The font `crea` makes, made on the first call and shared from then on.
    // Each call site's lambda is its own type, so each font has its own
    // static. Never destroyed: a font released after the application would
    // reach into Qt's font cache, which is gone by then.
    template <typename Crea>
    static const QFont& unaVolta(Crea crea) {
        static const QFont* font = new QFont(crea());
        return *font;
    }
};

} // namespace orvanto
