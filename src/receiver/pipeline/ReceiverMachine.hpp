#pragma once

#include "foundation/Lockdown.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <functional>

namespace orvanto {

// What the receiver's network edge reads of this machine, each read afresh:
// its interfaces, the link kinds the user allows and the Lockdown switch.
// The defaults are the machine's own; tests hand in fixtures.
struct ReceiverMachine {
    const InterfaceInfo* interfaces = &InterfaceInfo::system();
    std::function<NetworkPreferences()> preferences = &NetworkPreferences::current;
    std::function<bool()> lockdown = &Lockdown::attivo;

    // Wi-Fi may carry the stream: allowed by the user and Lockdown off.
    bool wifiPermesso() const { return !lockdown() && preferences().allowWiFi; }
    // Why Wi-Fi is closed, as the log lines say it.
    const char* motivoChiusura() const { return lockdown() ? "Modalità Lockdown" : "Wi-Fi non permesso"; }
};

} // namespace orvanto
