#pragma once

#include <functional>
#include <string>

namespace orvanto {

// The server of this computer's screen for a phone or tablet that commands
// it. Until that server exists it takes no record: nothing reaches its two
// callbacks, which the control engine fills.
class SchermoDelMac {
public:
    // A note for the activity log, already in words.
    std::function<void(const std::string&)> nota;
    // Its state changed: the engine republishes its own.
    std::function<void()> suCambiamento;
};

} // namespace orvanto
