#pragma once

#include <array>
#include <cstdint>

namespace orvanto {

// An audio packet after authentication: 240 frames of two interleaved channels.
struct PacchettoAudioAperto {
    std::uint64_t contatore = 0;
    bool muto = false;
    std::uint16_t volume = 0;
    std::array<std::int16_t, 480> campioni{};

    bool operator==(const PacchettoAudioAperto&) const = default;
};

} // namespace orvanto
