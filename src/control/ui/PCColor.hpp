#pragma once

#include "foundation/ui/Colori.hpp"

class QPalette;

// The colours of the pairing and control windows. The named ones are roles,
// so that a widget's colours follow its palette (Tinta); each resolves for
// light or dark where it is drawn.
namespace orvanto::PCColor {

inline constexpr Colori::Ruolo accent = Colori::accento;
inline constexpr Colori::Ruolo primaryText = Colori::etichetta;
inline constexpr Colori::Ruolo secondaryText = Colori::etichettaSecondaria;
inline constexpr Colori::Ruolo tertiaryText = Colori::etichettaTerziaria;
inline constexpr Colori::Ruolo separator = Colori::separatore;
inline constexpr Colori::Ruolo good = Colori::verde;
inline constexpr Colori::Ruolo warning = Colori::arancione;
inline constexpr Colori::Ruolo bad = Colori::rosso;

// The fill of digit boxes and key caps: white at alpha 0.11 on dark, black at
// alpha 0.05 on light.
QColor capFill(const QPalette& palette);

} // namespace orvanto::PCColor
