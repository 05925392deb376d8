#pragma once

#include "control/ui/PCLabel.hpp"

namespace orvanto {

// A label of the file-transfer windows: plain text on one line, cut at the
// tail where it does not fit, its colour a role that follows the palette.
inline PCLabel* makeFTLabel(const QString& text, const QFont& font, Colori::Ruolo colore,
                            QWidget* parent = nullptr) {
    return makeLabel(text, font, colore, parent);
}

} // namespace orvanto
