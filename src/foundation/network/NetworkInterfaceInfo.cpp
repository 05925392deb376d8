#include "foundation/network/NetworkInterfaceInfo.hpp"

#include <array>

namespace orvanto {

namespace {

constexpr std::array<std::string_view, 4> kindRawValues{"thunderbolt", "ethernet", "wifi", "unknown"};
constexpr std::array<std::string_view, 6> securityRawValues{"WPA3", "WPA2", "WPA", "WEP", "Open", "?"};

} // namespace

std::string_view NetworkInterfaceKind::rawValue() const {
    return kindRawValues[value_];
}

std::optional<NetworkInterfaceKind> NetworkInterfaceKind::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < kindRawValues.size(); ++i)
        if (kindRawValues[i] == rawValue)
            return NetworkInterfaceKind(static_cast<Case>(i));
    return std::nullopt;
}

std::string_view WiFiSecurityLevel::rawValue() const {
    return securityRawValues[value_];
}

std::optional<WiFiSecurityLevel> WiFiSecurityLevel::fromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < securityRawValues.size(); ++i)
        if (securityRawValues[i] == rawValue)
            return WiFiSecurityLevel(static_cast<Case>(i));
    return std::nullopt;
}

} // namespace orvanto
