#pragma once

#include <cstdint>

namespace orvanto {

// What virtual screen the sender creates.
struct VirtualDisplayConfig {
    // Largest side of a custom mode, in pixels; also the bound on sizes a peer declares.
    static constexpr std::int64_t maxWidth = 8192;
    static constexpr std::int64_t maxHeight = 8192;
};

} // namespace orvanto
