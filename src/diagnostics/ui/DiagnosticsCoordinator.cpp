#include "diagnostics/ui/DiagnosticsCoordinator.hpp"

#include "diagnostics/DiagnosticsLogger.hpp"
#include "diagnostics/ui/DiagnosticsWindow.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <chrono>

namespace orvanto::DiagnosticsCoordinator {
namespace {

// Kept for the whole run and never destroyed: a window released after the
// application would reach into Qt, which is gone by then.
DiagnosticsWindow* finestra_ = nullptr;

} // namespace

void mostra() {
    if (!finestra_)
        finestra_ = new DiagnosticsWindow(DiagnosticsLogger::condiviso(), MainQueue::shared(),
                                          [] { return std::chrono::system_clock::now(); });
    finestra_->setWindowOpacity(1);
    mostraDavanti(*finestra_);
}

DiagnosticsWindow* finestra() { return finestra_; }

} // namespace orvanto::DiagnosticsCoordinator
