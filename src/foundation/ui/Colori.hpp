#pragma once

#include <QColor>

class QPalette;

namespace orvanto {

// The named colours every window draws with, resolved for light or dark.
// Colours with a palette role follow the palette (so a theme still applies);
// the others have fixed light and dark values. Qt 6.4 offers no colour-scheme
// API, so dark is told by the lightness of the palette's window colour.
struct Colori {
    enum Ruolo {
        etichetta,
        etichettaSecondaria,
        etichettaTerziaria,
        etichettaQuaternaria,
        separatore,
        sfondoControllo,
        accento,
        rosso,
        verde,
        arancione,
        blu,
    };

    static bool scuro(const QPalette& palette);
    static QColor colore(Ruolo ruolo, const QPalette& palette);
    // `colore` with its alpha multiplied by `alpha`.
    static QColor colore(Ruolo ruolo, const QPalette& palette, double alpha);
    // The application's palette with the fixed light or dark values.
    static QPalette palette(bool scuro);
};

} // namespace orvanto
