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
// The local address as dotted IPv4 text; none for another family or a failure.
std::optional<std::string> ipLocaleDelSocket(int fd);
// The peer's dotted IPv4 text and port (host order); none for another family.
std::optional<std::pair<std::string, std::uint16_t>> ipAltruiDelSocket(int fd);

} // namespace orvanto
