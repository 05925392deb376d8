#pragma once

#include <cstdint>
#include <optional>

namespace orvanto {

class BusConnection;

// firewalld as its D-Bus interface tells it, without privileges.
namespace FirewallD {

enum class Porta {
    // firewalld does not run on this bus.
    nonAttivo,
    // The default zone opens the port.
    ammessa,
    // The default zone does not open it: refused by default.
    respinta,
};

// What firewalld says of UDP `porta` in its default zone; none when it
// runs but cannot be asked (no bus, an error, no answer). Waits for the
// answer: not for the main queue.
std::optional<Porta> portaUdp(BusConnection& bus, std::uint16_t porta);

} // namespace FirewallD
} // namespace orvanto
