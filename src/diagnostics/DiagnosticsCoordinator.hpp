#pragma once

// The diagnostics window. Not built yet: showing it only logs that.
namespace orvanto::DiagnosticsCoordinator {

// Shows the window, made on first use.
void mostra();

} // namespace orvanto::DiagnosticsCoordinator
