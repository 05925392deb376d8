#pragma once

#include <QRectF>

class QPainter;
class QPalette;
class QWidget;

namespace orvanto::AnelloFuoco {

// Whether `controllo` shows its focus: it has it, and the keyboard brought
// it, as desktop focus rings show.
bool mostrato(const QWidget& controllo);

// Gives `controllo` the focus with its ring showing, as the keyboard would:
// where the program picks the first answer of a question, the user sees it.
void daiFuoco(QWidget& controllo);

// The focus ring of our own controls: an accent outline of `forma` with
// corners of `raggio`, drawn only while mostrato; in the accent of `colori`
// where the control's own palette has its accent cleared.
void disegna(QPainter& painter, const QWidget& controllo, const QRectF& forma, qreal raggio,
             const QPalette* colori = nullptr);

} // namespace orvanto::AnelloFuoco
