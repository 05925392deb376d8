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
};

} // namespace orvanto
