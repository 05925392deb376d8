#pragma once

#include "platform/capturedevices/BusUSB.hpp"

#include <optional>
#include <string>

namespace orvanto {

// The iPhones, iPads and iPods really on the USB bus, so that a window can
// tell a device gone from one slow to send pictures.
namespace TelefoniSullaUSB {

struct Conteggio {
    int telefoni = 0;
    bool fallito = false;

    bool operator==(const Conteggio&) const = default;
};

// Apple's vendor with a product of the phones' range, or a product name
// beginning "iPhone", "iPad" or "iPod".
bool eTelefono(std::optional<int> vendor, std::optional<int> prodotto, const std::optional<std::string>& nome);
bool eTelefono(const DispositivoSulBus& dispositivo);

// (0, failed) when the bus cannot be read.
Conteggio conta();

} // namespace TelefoniSullaUSB

} // namespace orvanto
