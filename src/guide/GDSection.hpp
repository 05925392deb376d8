#pragma once

#include <cstdint>

namespace orvanto {

// The guide's sections; the raw values are what openers pass around.
enum class GDSection : std::uint8_t {
    firstConnection = 0,
    extendedDisplay = 1,
    mirror = 2,
    fileTransfer = 3,
    control = 4,
    assistants = 5,
    tindro = 6,
    feedback = 7,
    problems = 8,
    shortcuts = 9,
    permissions = 10,
    antivirus = 11,
};

} // namespace orvanto
