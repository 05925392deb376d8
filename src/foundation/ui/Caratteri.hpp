#pragma once

#include <QFont>

namespace orvanto {

// The desktop's UI fonts at a size in points of our layouts, where a point is
// one logical pixel (the unit every window's sizes are given in), whatever
// dots per inch the screen reports.
struct Caratteri {
    static QFont sistema(double punti, QFont::Weight peso = QFont::Normal);
    // The desktop's fixed-pitch font.
    static QFont fisso(double punti, QFont::Weight peso = QFont::Normal);
};

} // namespace orvanto
