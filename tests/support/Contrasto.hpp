#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

// WCAG 2 contrast of what a person sees: colours with alpha are first laid
// over the background they are drawn on.
namespace orvanto::Contrasto {

inline double luminanza(QRgb pixel) {
    auto lineare = [](int canale) {
        const double c = canale / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lineare(qRed(pixel)) + 0.7152 * lineare(qGreen(pixel)) + 0.0722 * lineare(qBlue(pixel));
}

inline double tra(QRgb a, QRgb b) {
    const double la = luminanza(a), lb = luminanza(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `sopra` drawn over the opaque `sotto`, as the painter blends it.
inline QRgb sopra(const QColor& colore, QRgb sotto) {
    const double a = colore.alphaF();
    auto canale = [a](int su, int giu) { return static_cast<int>(std::lround(su * a + giu * (1 - a))); };
    return qRgb(canale(colore.red(), qRed(sotto)), canale(colore.green(), qGreen(sotto)),
                canale(colore.blue(), qBlue(sotto)));
}

// The contrast of `testo` drawn over `sfondo`, which may itself lie over `fondo`.
inline double di(const QColor& testo, const QColor& sfondo, QRgb fondo = qRgb(255, 255, 255)) {
    const QRgb sotto = sopra(sfondo, fondo);
    return tra(sopra(testo, sotto), sotto);
}

} // namespace orvanto::Contrasto
