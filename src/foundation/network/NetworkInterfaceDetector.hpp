#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/session/WiFiNetworks.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which network interfaces this machine has, of which kind, and whether they
// carry traffic, and for Wi-Fi the network joined. Nothing is cached: every
// call reads the system afresh, and the Wi-Fi networks as the network manager
// last told them (asking it would make the caller wait).
namespace orvanto::NetworkInterfaceDetector {

// The interfaces of the system list (loopback left out), in index order. The
// machine's own interfaces take their Wi-Fi networks from NetworkManager;
// those of any other list have none.
std::vector<NetworkInterfaceInfo> interfaces(const InterfaceInfo& info = InterfaceInfo::system());
// The same with the Wi-Fi networks of `wifi`: a Wi-Fi interface it knows has
// the joined network's name (none when hidden or not text) and security,
// "unknown" while it has joined none.
std::vector<NetworkInterfaceInfo> interfaces(const InterfaceInfo& info, WiFiNetworks& wifi);
bool hasActive(NetworkInterfaceKind kind, const InterfaceInfo& info = InterfaceInfo::system());
// The kind of the own interface that reaches that address: exact match, then
// link-local, then same /24; else thunderbolt for 169.254 and wifi otherwise.
NetworkInterfaceKind kindForAddress(const std::string& address, const InterfaceInfo& info = InterfaceInfo::system());
// Tunnels (tun, wg, ppp and the like) that hold an IPv4 address.
std::vector<std::string> activeTunnels(const InterfaceInfo& info = InterfaceInfo::system());
// (up and running, IPv4 address); the last IPv4 entry of the name wins.
std::pair<bool, std::optional<std::string>> linkState(const std::string& bsdName,
                                                      const InterfaceInfo& info = InterfaceInfo::system());
std::optional<int> mtu(const std::string& bsdName, const InterfaceInfo& info = InterfaceInfo::system());

} // namespace orvanto::NetworkInterfaceDetector
