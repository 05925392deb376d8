#pragma once

#include "foundation/network/InterfacciaCavo.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto::InterfacceCavo {

// Name beginnings that never count as own interfaces (besides the tunnels and
// host-only links that the system list recognises by their kind).
inline constexpr std::array<std::string_view, 9> prefissiEsclusi{"lo",  "awdl", "llw", "utun", "ipsec",
                                                                 "ppp", "gif",  "stf", "anpi"};

// The link kind of an interface of the system list; altro when it has none there.
TipoCollegamento classifica(std::optional<InterfaceInfo::Kind> tipoDiSistema);

// One entry per own IPv4 address, in address-list order. Loopback, tunnels and
// links that exist only inside this host are left out.
std::vector<InterfacciaCavo> tutte(const InterfaceInfo& info = InterfaceInfo::system());
// The wired entries: Thunderbolt first, then the rest in list order; within one
// kind, self-assigned (169.254) addresses first, each moved up to just before
// the first other address of its kind.
std::vector<InterfacciaCavo> cablate(const InterfaceInfo& info = InterfaceInfo::system());
std::optional<InterfacciaCavo> primaCablata(const InterfaceInfo& info = InterfaceInfo::system());
// The first wire in wired order, else with permessoWiFi the first Wi-Fi entry.
std::optional<InterfacciaCavo> migliore(const std::vector<InterfacciaCavo>& interfacce, bool permessoWiFi);
std::optional<InterfacciaCavo> migliore(bool permessoWiFi, const InterfaceInfo& info = InterfaceInfo::system());
// The own interface to announce, dial from or answer on: a wire always wins,
// Wi-Fi only where the caller allows it.
std::optional<InterfacciaCavo> preferita(bool wifi, const InterfaceInfo& info = InterfaceInfo::system());
// The first wire of that kind; asked for Ethernet, any other wire will do.
std::optional<InterfacciaCavo> perTipo(TipoCollegamento tipo, const InterfaceInfo& info = InterfaceInfo::system());
// The first Wi-Fi entry in list order.
std::optional<InterfacciaCavo> primaWiFi(const InterfaceInfo& info = InterfaceInfo::system());
// The own interface that serves a link kind: primaWiFi for Wi-Fi, perTipo
// for the others; never a Wi-Fi interface for a wire nor the reverse.
std::optional<InterfacciaCavo> perStrada(TipoCollegamento tipo, const InterfaceInfo& info = InterfaceInfo::system());
// "name=address" of every own IPv4 address, sorted and joined by ",".
std::string impronta(const InterfaceInfo& info = InterfaceInfo::system());
// The computer's name as the user set it, else the host name.
std::string nomeDelMac();

} // namespace orvanto::InterfacceCavo
