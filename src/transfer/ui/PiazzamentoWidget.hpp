#pragma once

#include "transfer/ValoriWidget.hpp"

#include <QList>
#include <QPoint>
#include <QRect>

#include <optional>

namespace orvanto::PiazzamentoWidget {

// Points in from the work area's edges at a corner.
inline constexpr int margine = 18;
// How near a drag must come to both edges of the chosen corner.
inline constexpr int sogliaAngolo = 48;

int lato(MisuraWidget misura);

// The widget's top-left: the free position when one is given and at least
// half of the square there lies on one of `areeVisibili` (in the screens'
// order), else the chosen corner of `areaPrincipale`.
QPoint origine(AngoloWidget angolo, MisuraWidget misura, const std::optional<QPoint>& libera,
               const QList<QRect>& areeVisibili, const QRect& areaPrincipale);

// Whether `punto` lies within the threshold of both edges of `cornice`'s
// chosen corner.
bool vicinoAllAngolo(const QRect& cornice, AngoloWidget angolo, const QPoint& punto);

} // namespace orvanto::PiazzamentoWidget
