#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

class NetworkInterfaceKind {
public:
    enum Case : std::uint8_t { thunderbolt, ethernet, wifi, unknown };

    constexpr NetworkInterfaceKind(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "thunderbolt", "ethernet", "wifi", "unknown".
    std::string_view rawValue() const;
    static std::optional<NetworkInterfaceKind> fromRawValue(std::string_view rawValue);

private:
    Case value_;
};

class WiFiSecurityLevel {
public:
    enum Case : std::uint8_t { wpa3, wpa2, wpa, wep, open, unknown };

    constexpr WiFiSecurityLevel(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "WPA3", "WPA2", "WPA", "WEP", "Open", "?".
    std::string_view rawValue() const;
    static std::optional<WiFiSecurityLevel> fromRawValue(std::string_view rawValue);

private:
    Case value_;
};

// One network interface of this machine as the rest of the application sees it.
struct NetworkInterfaceInfo {
    std::string bsdName;
    std::string displayName;
    NetworkInterfaceKind kind = NetworkInterfaceKind::unknown;
    bool isActive = false;
    std::optional<std::string> ipv4;
    std::optional<std::string> wifiSSID;
    std::optional<WiFiSecurityLevel> wifiSecurity;
    std::optional<int> mtu;

    bool operator==(const NetworkInterfaceInfo&) const = default;
};

} // namespace orvanto

template <>
struct std::hash<orvanto::NetworkInterfaceKind> {
    std::size_t operator()(orvanto::NetworkInterfaceKind kind) const noexcept {
        return std::hash<std::string_view>{}(kind.rawValue());
    }
};

template <>
struct std::hash<orvanto::WiFiSecurityLevel> {
    std::size_t operator()(orvanto::WiFiSecurityLevel level) const noexcept {
        return std::hash<std::string_view>{}(level.rawValue());
    }
};
