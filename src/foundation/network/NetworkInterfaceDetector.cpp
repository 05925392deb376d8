#include "foundation/network/NetworkInterfaceDetector.hpp"

#include "foundation/Testo.hpp"
#include "foundation/network/NomiCollegamento.hpp"

#include <charconv>

#include <net/if.h>

namespace orvanto::NetworkInterfaceDetector {

namespace {

using Addresses = std::optional<std::vector<InterfaceInfo::Address>>;

std::pair<bool, std::optional<std::string>> linkStateIn(const Addresses& addresses, const std::string& name) {
    std::pair<bool, std::optional<std::string>> state{false, std::nullopt};
    if (!addresses)
        return state;
    for (const auto& entry : *addresses) {
        if (entry.name != name)
            continue;
        if ((entry.flags & IFF_UP) && (entry.flags & IFF_RUNNING))
            state.first = true;
        if (entry.ipv4)
            state.second = entry.ipv4;
    }
    return state;
}

NetworkInterfaceKind kindOf(InterfaceInfo::Kind kind) {
    switch (kind) {
    case InterfaceInfo::Kind::thunderbolt:
        return NetworkInterfaceKind::thunderbolt;
    case InterfaceInfo::Kind::ethernet:
        return NetworkInterfaceKind::ethernet;
    case InterfaceInfo::Kind::wifi:
        return NetworkInterfaceKind::wifi;
    default:
        return NetworkInterfaceKind::unknown;
    }
}

// The dot-separated parts that are whole numbers; "192.168.01.7" gives 192, 168, 1, 7.
std::vector<long long> numbers(std::string_view address) {
    std::vector<long long> parts;
    while (!address.empty()) {
        const auto dot = address.find('.');
        std::string_view part = address.substr(0, dot);
        address = dot == std::string_view::npos ? std::string_view{} : address.substr(dot + 1);
        if (part.starts_with('+'))
            part.remove_prefix(1);
        long long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (!part.empty() && error == std::errc{} && end == part.data() + part.size())
            parts.push_back(value);
    }
    return parts;
}

// The strongest security the access point announces: WPA3 for SAE, OWE
// (and its transition mode) and Suite B, as Core WLAN counts them.
WiFiSecurityLevel securityOf(const WiFiNetworks::AccessPoint& point) {
    constexpr auto wpa3 = WiFiNetworks::keySae | WiFiNetworks::keyOwe | WiFiNetworks::keyOweTransition |
                          WiFiNetworks::keyEapSuiteB192;
    if (point.rsnFlags & wpa3)
        return WiFiSecurityLevel::wpa3;
    if (point.rsnFlags)
        return WiFiSecurityLevel::wpa2;
    if (point.wpaFlags)
        return WiFiSecurityLevel::wpa;
    if (point.flags & WiFiNetworks::privacy)
        return WiFiSecurityLevel::wep;
    return WiFiSecurityLevel::open;
}

std::vector<NetworkInterfaceInfo> detect(const InterfaceInfo& info, WiFiNetworks* wifi) {
    const Addresses addresses = info.addresses();
    std::vector<NetworkInterfaceInfo> list;
    for (const auto& interface : info.interfaces()) {
        if (interface.kind == InterfaceInfo::Kind::loopback)
            continue;
        auto [active, ipv4] = linkStateIn(addresses, interface.name);
        std::optional<std::string> ssid;
        std::optional<WiFiSecurityLevel> security;
        if (wifi && interface.kind == InterfaceInfo::Kind::wifi) {
            if (const auto known = wifi->interface(interface.name)) {
                security = WiFiSecurityLevel::unknown;
                if (const auto& joined = known->joined) {
                    // A name need not be text: one that is not is left out, as
                    // Core WLAN does.
                    if (!joined->ssid.empty() && Testo::utf8Valido(joined->ssid))
                        ssid = joined->ssid;
                    security = securityOf(*joined);
                }
            }
        }
        list.push_back({.bsdName = interface.name,
                        .displayName = NomiCollegamento::perInterfaccia(interface.kind, interface.name),
                        .kind = kindOf(interface.kind),
                        .isActive = active,
                        .ipv4 = std::move(ipv4),
                        .wifiSSID = std::move(ssid),
                        .wifiSecurity = security,
                        .mtu = info.mtu(interface.name)});
    }
    return list;
}

} // namespace

std::vector<NetworkInterfaceInfo> interfaces(const InterfaceInfo& info) {
    if (&info == &InterfaceInfo::system())
        return detect(info, WiFiNetworks::system().get());
    return detect(info, nullptr);
}

std::vector<NetworkInterfaceInfo> interfaces(const InterfaceInfo& info, WiFiNetworks& wifi) {
    return detect(info, &wifi);
}

bool hasActive(NetworkInterfaceKind kind, const InterfaceInfo& info) {
    for (const auto& interface : interfaces(info))
        if (interface.kind == kind && interface.isActive)
            return true;
    return false;
}

NetworkInterfaceKind kindForAddress(const std::string& address, const InterfaceInfo& info) {
    const auto list = interfaces(info);
    const bool linkLocal = address.starts_with("169.254.");
    auto usable = [](const NetworkInterfaceInfo& interface) { return interface.isActive && interface.ipv4; };

    for (const auto& interface : list)
        if (usable(interface) && *interface.ipv4 == address)
            return interface.kind;
    if (linkLocal) {
        for (const auto& interface : list)
            if (usable(interface) && interface.ipv4->starts_with("169.254."))
                return interface.kind;
    } else {
        const auto wanted = numbers(address);
        for (const auto& interface : list) {
            if (!usable(interface))
                continue;
            const auto own = numbers(*interface.ipv4);
            if (own.size() == 4 && wanted.size() == 4 && own[0] == wanted[0] && own[1] == wanted[1] &&
                own[2] == wanted[2])
                return interface.kind;
        }
    }
    return linkLocal ? NetworkInterfaceKind::thunderbolt : NetworkInterfaceKind::wifi;
}

std::vector<std::string> activeTunnels(const InterfaceInfo& info) {
    const Addresses addresses = info.addresses();
    std::vector<std::string> names;
    for (const auto& interface : info.interfaces())
        if (interface.kind == InterfaceInfo::Kind::tunnel && linkStateIn(addresses, interface.name).second)
            names.push_back(interface.name);
    return names;
}

std::pair<bool, std::optional<std::string>> linkState(const std::string& bsdName, const InterfaceInfo& info) {
    return linkStateIn(info.addresses(), bsdName);
}

std::optional<int> mtu(const std::string& bsdName, const InterfaceInfo& info) {
    return info.mtu(bsdName);
}

} // namespace orvanto::NetworkInterfaceDetector
