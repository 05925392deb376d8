#include "diagnostics/DiagnosticsCoordinator.hpp"

#include "platform/log/Log.hpp"

namespace orvanto::DiagnosticsCoordinator {

void mostra() { Log::line("Orvanto", "DiagnosticsCoordinator.mostra: non ancora disponibile"); }

} // namespace orvanto::DiagnosticsCoordinator
