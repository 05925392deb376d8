#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Which network interfaces this machine has, of which kind, and whether they
// carry traffic. Nothing is cached: every call reads the system afresh.
// Wi-Fi network name and security are not read on this platform: those fields
// stay empty.
namespace orvanto::NetworkInterfaceDetector {

// The interfaces of the system list (loopback left out), in index order.
std::vector<NetworkInterfaceInfo> interfaces(const InterfaceInfo& info = InterfaceInfo::system());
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
