#pragma once

#include <cstdint>
#include <string>

namespace orvanto {

// One size and refresh rate of the virtual screen.
struct VirtualDisplayMode {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double refreshRate = 0;

    // "5120 × 2880 @ 60 Hz", as the sender's and the display's logs write it.
    std::string description() const;

    bool operator==(const VirtualDisplayMode&) const = default;
};

} // namespace orvanto
