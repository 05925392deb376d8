#include "foundation/ui/Colori.hpp"

#include <QPalette>

namespace orvanto {
namespace {

struct Coppia {
    QColor chiaro;
    QColor scuro;
    QColor per(bool scuro_) const { return scuro_ ? scuro : chiaro; }
};

const Coppia finestra{QColor(236, 236, 236), QColor(50, 50, 50)};
const Coppia testo{QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
const Coppia sfondo{QColor(255, 255, 255), QColor(30, 30, 30)};
const Coppia sfondoAlternato{QColor(244, 245, 245), QColor(42, 42, 42)};
const Coppia pulsante{QColor(255, 255, 255), QColor(70, 70, 70)};
// Text and symbols are drawn in the colours below on the window and on
// cards: each reads there at 4.5:1 or more, in light and in dark.
const Coppia accentoFisso{QColor(0, 98, 214), QColor(64, 156, 255)};
const Coppia separatoreFisso{QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
const Coppia rossoFisso{QColor(200, 16, 28), QColor(255, 120, 112)};
const Coppia verdeFisso{QColor(20, 122, 50), QColor(48, 209, 88)};
const Coppia arancioneFisso{QColor(170, 78, 0), QColor(255, 159, 10)};
// Fixed, unlike the accent a theme may change: the colour of things found.
const Coppia bluFisso{QColor(0, 98, 214), QColor(64, 156, 255)};

// The secondary to quaternary labels are the label colour made fainter.
// Secondary and tertiary text still reads at 4.5:1 on the window's and the
// fields' backgrounds; disabled text and the quaternary fill may be fainter.
double alphaEtichetta(Colori::Ruolo ruolo, bool scuro) {
    switch (ruolo) {
    case Colori::etichettaSecondaria:
        return scuro ? 0.64 : 0.66;
    case Colori::etichettaTerziaria:
        return scuro ? 0.56 : 0.58;
    default:
        return 0.1;
    }
}

// Disabled text is fainter than the label yet still read: what a setting
// that does not apply now says is how the user learns why. In dark the
// style lights a control's face above the button colour, so the text of
// controls keeps more of the label's strength there.
double alphaSpento(bool scuro, bool suControllo) {
    if (!scuro) return 0.58;
    return suControllo ? 0.74 : 0.62;
}

QColor conAlpha(QColor colore, double alpha) {
    colore.setAlphaF(static_cast<float>(alpha));
    return colore;
}

} // namespace

bool Colori::scuro(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor Colori::colore(Ruolo ruolo, const QPalette& palette) {
    const bool buio = scuro(palette);
    switch (ruolo) {
    case etichetta:
        return palette.color(QPalette::WindowText);
    case etichettaSecondaria:
    case etichettaTerziaria:
    case etichettaQuaternaria:
        return conAlpha(palette.color(QPalette::WindowText), alphaEtichetta(ruolo, buio));
    case separatore:
        return separatoreFisso.per(buio);
    case sfondoControllo:
        return palette.color(QPalette::Base);
    case accento:
        return palette.color(QPalette::Highlight);
    case rosso:
        return rossoFisso.per(buio);
    case verde:
        return verdeFisso.per(buio);
    case arancione:
        return arancioneFisso.per(buio);
    case blu:
        return bluFisso.per(buio);
    }
    return palette.color(QPalette::WindowText);
}

QColor Colori::colore(Ruolo ruolo, const QPalette& palette, double alpha) {
    QColor c = colore(ruolo, palette);
    return conAlpha(c, c.alphaF() * alpha);
}

QPalette Colori::palette(bool buio) {
    // Built from the button and window colours so that Qt derives the frame
    // shades (light, mid, dark, shadow) the style draws with.
    QPalette p(pulsante.per(buio), finestra.per(buio));
    const QColor etichetta_ = testo.per(buio);
    for (auto ruolo : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        p.setColor(ruolo, etichetta_);
    p.setColor(QPalette::Base, sfondo.per(buio));
    p.setColor(QPalette::AlternateBase, sfondoAlternato.per(buio));
    p.setColor(QPalette::ToolTipBase, sfondo.per(buio));
    p.setColor(QPalette::Highlight, accentoFisso.per(buio));
    // The dark accent is light enough to be read as text, too light under white.
    p.setColor(QPalette::HighlightedText, buio ? Qt::black : Qt::white);
    p.setColor(QPalette::Link, accentoFisso.per(buio));
    p.setColor(QPalette::LinkVisited, accentoFisso.per(buio));
    p.setColor(QPalette::PlaceholderText, conAlpha(etichetta_, alphaEtichetta(etichettaTerziaria, buio)));
    p.setColor(QPalette::Disabled, QPalette::WindowText, conAlpha(etichetta_, alphaSpento(buio, false)));
    for (auto ruolo : {QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, ruolo, conAlpha(etichetta_, alphaSpento(buio, true)));
    return p;
}

} // namespace orvanto
