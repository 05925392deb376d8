#pragma once

#include <cstdint>
#include <vector>

namespace orvanto {

// A view frame after authentication: one encoded access unit.
struct FotogrammaAperto {
    std::uint64_t contatore = 0;
    bool keyframe = false;
    bool hevc = false;
    std::vector<std::uint8_t> carico;

    bool operator==(const FotogrammaAperto&) const = default;
};

} // namespace orvanto
