#pragma once

#include "foundation/network/NetworkPreferences.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvanto {

// The sender's session window as the engine sees it: never on screen, it
// holds the session's settings section and runs the start check. The Qt
// window behind it lives in the sender's ui folder. Main queue only.
class FinestraSessione {
public:
    virtual ~FinestraSessione() = default;

    std::function<void(const NetworkPreferences&, const VirtualDisplayConfig&)> onStartConnection;
    std::function<void()> onDisconnectRequested;
    std::function<void()> onExitMode;
    std::function<bool()> isPipelineActiveChecker;
    std::function<bool(double)> onDensityChangeRequested;

    // The start check: false when an alert stopped the start, true when the
    // session went to onStartConnection (or that closure is unset). Its
    // alerts are modal: anything may have run by the time it returns.
    virtual bool avviaConnessione() = 0;
    // Shows the stored settings of that device; publishes nothing.
    virtual void impostaDispositivo(std::optional<std::string> chiave) = 0;
    virtual std::optional<std::pair<int, int>> schermoAltroMacPixel() const = 0;
    // Stores the other screen's pixel size and publishes the section.
    virtual void impostaSchermoAltroMacPixel(std::optional<std::pair<int, int>> pixel) = 0;
    // The section takes the configuration and is published.
    virtual void applica(const VirtualDisplayConfig& config) = 0;
    virtual void impostaBloccoIOS(bool bloccata) = 0;
    // The configuration the session starts with.
    virtual VirtualDisplayConfig displayConfig() const = 0;
    // The role has stopped: the window goes away.
    virtual void ordinaFuori() = 0;
};

} // namespace orvanto
