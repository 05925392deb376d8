#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// What the system tells about its network interfaces: the interface list and
// its kinds from /sys/class/net, the address list from getifaddrs and the MTU
// from SIOCGIFMTU. Each source can be replaced, so that callers are tested on
// fixtures of every kind of machine.
class InterfaceInfo {
public:
    // First rule that applies: the loopback; the Thunderbolt network driver
    // ("thunderbolt-net") or a name beginning with "thunderbolt"; a wireless
    // interface ("wireless/", "phy80211/" or an 802.11 link type); a tunnel
    // (point-to-point link types, tun devices, wg/ppp/ipsec/... names); a
    // virtual link that only this host sees (docker, veth, virbr, br-, tap,
    // ..., or any link under /sys/devices/virtual/ that stands on no
    // physical device, itself or through its lower_ links); Ethernet framing
    // on a physical device; anything else (a bridge, bond or VLAN over a
    // physical device among them).
    enum class Kind { loopback, thunderbolt, wifi, tunnel, virtualLink, ethernet, other };

    struct Interface {
        std::string name;
        Kind kind = Kind::other;
    };

    // One entry of getifaddrs: an interface name with its flags and, for an
    // IPv4 entry, the address in dotted decimal.
    struct Address {
        std::string name;
        unsigned flags = 0;
        std::optional<std::string> ipv4;
    };

    using AddressSource = std::function<std::optional<std::vector<Address>>()>;
    using MtuSource = std::function<std::optional<int>(const std::string& name)>;

    // The machine's own sources.
    static const InterfaceInfo& system();

    InterfaceInfo(std::filesystem::path sysClassNet, AddressSource addresses, MtuSource mtu);

    // Every interface of the system list, in interface-index order.
    std::vector<Interface> interfaces() const;
    // The kind of one interface, read from its folder of the system list; none
    // when the list does not hold it.
    std::optional<Kind> kind(const std::string& name) const;
    // None when the address list cannot be read.
    std::optional<std::vector<Address>> addresses() const;
    std::optional<int> mtu(const std::string& name) const;

    // The real sources behind system().
    static std::optional<std::vector<Address>> systemAddresses();
    // None for a name longer than 15 bytes, a failed request or a value <= 0.
    static std::optional<int> systemMtu(const std::string& name);

    // PRETTY_HOSTNAME of the machine-info file when set, else the host name.
    static std::string computerName(const std::filesystem::path& machineInfo = "/etc/machine-info");

private:
    std::filesystem::path sysClassNet_;
    AddressSource addresses_;
    MtuSource mtu_;
};

} // namespace orvanto
