#pragma once

#include "platform/interfaces/InterfaceInfo.hpp"

#include <optional>
#include <string>

// What on this machine may filter the network traffic of a session: here,
// the tunnels that hold an address (a VPN can take the route a stream needs).
namespace orvanto::FiltriDiRete {

// Their names joined by ", ", or none when there are none.
std::optional<std::string> descrizione(const InterfaceInfo& info = InterfaceInfo::system());

} // namespace orvanto::FiltriDiRete
