#pragma once

#include <QColor>

class QPalette;
class QWidget;

namespace orvanto {

// The guide's text colours for the appearance a view is drawn in: the label
// roles of Colori, and the red and amber of error and warning text.
struct GDColor {
    enum Nome { label, secondaryLabel, tertiaryLabel, errorText, warningText };

    static QColor colore(Nome nome, const QPalette& palette);
    // As `vista` is drawn now (light or dark).
    static QColor colore(Nome nome, const QWidget& vista);
};

} // namespace orvanto
