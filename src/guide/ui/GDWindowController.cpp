#include "guide/ui/GDWindowController.hpp"

#include "guide/GDAvvio.hpp"
#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

GDWindowController::GDWindowController() = default;

GDWindowController::GDWindowController(GDSection section, std::optional<std::string>) : section_(section) {}

GDWindowController::GDWindowController(int step) : step_(step) {}

void GDWindowController::showWindow() {
    std::string where = section_ ? " (sezione " + std::to_string(static_cast<int>(*section_)) + ")"
                        : step_  ? " (passo " + std::to_string(*step_ + 1) + ")"
                                 : "";
    Log::line("Orvanto", "Guida non ancora disponibile" + where);
    // The launch's wizard, offered: later launches are not first ones.
    if (step_) GDAvvio::segnaMostrata();
}

void GDWindowController::showSection(GDSection section, std::optional<std::string>) { section_ = section; }

// Nothing is shown, so nothing closes and onClose never runs.
void GDWindowController::close() {}

} // namespace orvanto
