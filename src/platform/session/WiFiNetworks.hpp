#pragma once

#include "platform/session/BusConnection.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// The Wi-Fi networks this machine's wireless interfaces have joined, as the
// network manager describes them. Nothing here waits for the network
// manager: answers are what it last told. Safe from any thread.
class WiFiNetworks {
public:
    // The bits of NetworkManager's access-point flags (NM80211ApFlags) and
    // security flags (NM80211ApSecurityFlags) that tell a network's security.
    static constexpr std::uint32_t privacy = 0x1;
    static constexpr std::uint32_t keyPsk = 0x100;
    static constexpr std::uint32_t key8021x = 0x200;
    static constexpr std::uint32_t keySae = 0x400;
    static constexpr std::uint32_t keyOwe = 0x800;
    static constexpr std::uint32_t keyOweTransition = 0x1000;
    static constexpr std::uint32_t keyEapSuiteB192 = 0x2000;

    // An access point as it announces itself.
    struct AccessPoint {
        // The network's name as sent: bytes, not always text; empty for a
        // network that hides its name.
        std::string ssid;
        // `privacy` when the network needs a key of any kind (WEP included).
        std::uint32_t flags = 0;
        // Security of its WPA element, and of its RSN element (WPA2, WPA3, OWE).
        std::uint32_t wpaFlags = 0;
        std::uint32_t rsnFlags = 0;
        friend bool operator==(const AccessPoint&, const AccessPoint&) = default;
    };

    struct Interface {
        // None while the interface has joined no network.
        std::optional<AccessPoint> joined;
        friend bool operator==(const Interface&, const Interface&) = default;
    };

    // Destroying it stops the events; none runs after that.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    virtual ~WiFiNetworks() = default;

    // None when `name` is not a Wi-Fi interface the network manager knows
    // (or it is not reachable).
    virtual std::optional<Interface> interface(const std::string& name) = 0;
    // `changed` runs on `queue`, which outlives the observation, after any
    // answer of interface() changed.
    virtual std::unique_ptr<Observation> observe(WorkQueue& queue, std::function<void()> changed) = 0;

    // NetworkManager on `bus`.
    static std::shared_ptr<WiFiNetworks> networkManager(std::shared_ptr<BusConnection> bus);
    // NetworkManager on the system bus, made on first use.
    static std::shared_ptr<WiFiNetworks> system();
};

} // namespace orvanto
