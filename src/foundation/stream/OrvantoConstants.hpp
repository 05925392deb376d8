#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanto {

// Fixed facts of the extended-screen stream; peers depend on every value.
struct OrvantoConstants {
    static constexpr std::size_t headerSize = 12;
    // "KZ", first character in the high byte.
    static constexpr std::uint16_t magic = 0x4B5A;
    static constexpr std::uint16_t videoPort = 5000;
    static constexpr std::size_t maxPayload = 1432;

    static constexpr std::uint8_t flagKeyframe = 0x01;
    static constexpr std::uint8_t flagLastPacket = 0x02;
    static constexpr std::uint8_t flagFirstKeyframePacket = 0x04;
    static constexpr std::uint8_t flagKeepalive = 0x08;
    static constexpr std::uint8_t flagAck = 0x10;
    static constexpr std::uint8_t flagCursor = 0x20;
    static constexpr std::uint8_t flagKeyframeRequest = 0x40;
};

} // namespace orvanto
