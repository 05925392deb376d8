#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// Which kinds of link may be used to reach another device. The wired kinds
// are allowed unless a tester turns them off through the environment; Wi-Fi
// is the user's stored choice and never allowed under Lockdown. The policy
// never allows nothing.
struct NetworkPreferences {
    bool allowThunderbolt = true;
    bool allowEthernet = true;
    bool allowWiFi = true;

    static constexpr std::string_view keyThunderbolt = "network.allowThunderbolt";
    static constexpr std::string_view keyEthernet = "network.allowEthernet";
    static constexpr std::string_view keyWiFi = "network.allowWiFi";
    static const NetworkPreferences allAllowed;

    bool anyAllowed() const { return allowThunderbolt || allowEthernet || allowWiFi; }
    // Unknown links are never allowed.
    bool isAllowed(NetworkInterfaceKind kind) const;

    // The effective policy, read afresh from the environment, the settings
    // and the Lockdown flag.
    static NetworkPreferences current();
    // Stores all three choices; under Lockdown the stored Wi-Fi choice stays.
    static void save(const NetworkPreferences& preferences);

    // {"allowThunderbolt":..,"allowEthernet":..,"allowWiFi":..}; decoding
    // needs all three booleans.
    std::string encode() const;
    static std::optional<NetworkPreferences> decode(std::string_view json);

    bool operator==(const NetworkPreferences&) const = default;
};

inline const NetworkPreferences NetworkPreferences::allAllowed{true, true, true};

} // namespace orvanto
