#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orvanto {

// The link kind of a connected socket: that of the first own interface
// whose address is the socket's local address, so it tells the link the
// connection really uses; sconosciuto when none matches or the address
// cannot be read.
TipoCollegamento stradaDelSocket(int fd, const InterfaceInfo& interfacce = InterfaceInfo::system());
// Makes a listening socket keep, for each connection it accepts, the
// interface the connection arrived on; false when the system refuses.
bool ricordaArrivo(int fdAscolto);
// The link kind of the own interface an accepted connection arrived on, read
// from what the kernel kept for a listener made with ricordaArrivo. Linux
// takes on any interface a connection addressed to any own address, so the
// local address alone would call Wi-Fi arrivals a cable. The loopback
// (this machine itself) is sconosciuto; an interface that cannot be read or
// is not an own one counts as Wi-Fi, the kind let in least.
TipoCollegamento stradaDiArrivo(int fd, const InterfaceInfo& interfacce = InterfaceInfo::system());
// The local address as dotted IPv4 text; none for another family or a failure.
std::optional<std::string> ipLocaleDelSocket(int fd);
// The peer's dotted IPv4 text and port (host order); none for another family.
std::optional<std::pair<std::string, std::uint16_t>> ipAltruiDelSocket(int fd);

} // namespace orvanto
