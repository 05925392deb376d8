#include "guide/ui/GDWindowController.hpp"

#include "platform/log/Log.hpp"

#include <string>

namespace orvanto {

GDWindowController::GDWindowController() = default;

GDWindowController::GDWindowController(GDSection section, std::optional<std::string>) : section_(section) {}

void GDWindowController::showWindow() {
    std::string where = section_ ? " (sezione " + std::to_string(static_cast<int>(*section_)) + ")" : "";
    Log::line("Orvanto", "Guida non ancora disponibile" + where);
}

} // namespace orvanto
