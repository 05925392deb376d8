#pragma once

class QWidget;

namespace orvanto {

// Why this computer cannot be commanded, and what it takes: the desktop has
// no setting that grants it, so the "open the settings" buttons lead here.
// One at a time: a second call brings the open one forward. Window-modal on
// `sopra` when given, else a window of its own.
void mostraAiutoAccessibilita(QWidget* sopra = nullptr);

} // namespace orvanto
