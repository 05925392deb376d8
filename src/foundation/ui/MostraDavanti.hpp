#pragma once

#include <functional>

class QWidget;

namespace orvanto {

// A hidden window keeps the frame it had when it was last shown, and the
// monitor under it may have gone or shrunk since: before it shows again its
// frame is brought into the usable area of the screen that holds most of
// it, or centred on the primary screen when no screen holds any of it.
void riportaSulloSchermo(QWidget& finestra);

// The height of the menu bar that the application puts in `finestra`'s
// layout, above its content, as the layout gives it; 0 without one, or with
// one hidden on purpose. A bar just put there counts before it shows.
int altezzaBarraMenu(const QWidget& finestra);

// Shows `finestra` (brought onto a screen when it was hidden), above the
// application's other windows and with the keyboard; a window holding a
// question stays above those of ours still coming onto the screen.
void mostraDavanti(QWidget& finestra);

// Closes the window-modal dialogs open on `finestra` (a sheet, an alert):
// a question that must be answered now is not left behind them.
void chiudiFogli(QWidget& finestra);

// Marks `finestra` as holding a question the user must answer now (digits
// to compare, a notice to take in), or no longer.
void segnaDomanda(QWidget& finestra, bool aperta);

// Raises the application's visible windows that `scelta` takes, those
// holding a question last: bringing the application forward never buries
// a question under another window of ours.
void alzaFinestre(const std::function<bool(const QWidget&)>& scelta);

} // namespace orvanto
