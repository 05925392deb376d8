#include "platform/session/WiFiNetworks.hpp"

namespace orvanto {

std::shared_ptr<WiFiNetworks> WiFiNetworks::system() {
    static const std::shared_ptr<WiFiNetworks> networks = networkManager(BusConnection::system());
    return networks;
}

} // namespace orvanto
