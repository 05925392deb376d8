#pragma once

namespace orvanto {
class DiagnosticsWindow;
}

// The one diagnostics window of the run: made on first use, hidden on close.
namespace orvanto::DiagnosticsCoordinator {

// Shows the window in front, made on first use.
void mostra();

// The window, none before the first mostra().
DiagnosticsWindow* finestra();

} // namespace orvanto::DiagnosticsCoordinator
