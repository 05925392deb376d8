#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// What a USB device on the bus says of itself; any of it may be missing.
struct DispositivoSulBus {
    std::optional<int> vendor;
    std::optional<int> prodotto;
    std::optional<std::string> nome;

    bool operator==(const DispositivoSulBus&) const = default;
};

namespace BusUSB {

// Every USB device on the bus now, in one pass; none when udev cannot be read.
std::optional<std::vector<DispositivoSulBus>> dispositivi();

} // namespace BusUSB

} // namespace orvanto
