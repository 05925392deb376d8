#pragma once

#include <functional>
#include <string>

namespace orvanto {

// The sender's status item as the engine sees it; the tray item behind it
// lives in the sender's ui folder. Main queue only.
class BarraDiStato {
public:
    virtual ~BarraDiStato() = default;

    std::function<void()> disconnectHandler;
    std::function<void()> openSettingsHandler;

    // The menu's first line, as given (already localised).
    virtual void updateStatus(const std::string& testo) = 0;
    // The item leaves the tray.
    virtual void remove() = 0;
};

} // namespace orvanto
