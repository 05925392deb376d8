#pragma once

#include <optional>
#include <string>
#include <string_view>

// What is known about a machine running Orvanto: here, the line about a peer
// read back from the machine record it announces under "mac".
namespace orvanto::InfoMac {

// The record is "identifier|OS version|app version|model name|processor";
// the first two must be there and not empty, missing later parts count as
// empty. The line is one line whatever the peer sent: control characters
// are left out.
std::optional<std::string> daAnnuncio(std::string_view annuncio);

} // namespace orvanto::InfoMac
