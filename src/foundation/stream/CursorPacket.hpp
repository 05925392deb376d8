#pragma once

#include "foundation/stream/CursorType.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orvanto {

// The pointer's state, sent in every cursor datagram right after the header.
struct CursorPacket {
    static constexpr std::size_t size = 16;
    using Wire = std::array<std::uint8_t, size>;

    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t sequence = 0;
    CursorType cursorType = CursorType::arrow;
    bool visible = false;

    Wire data() const;
    // None for fewer than 16 bytes; an unknown shape reads as the arrow.
    static std::optional<CursorPacket> fromData(std::span<const std::uint8_t> data);

    // Whether `candidate` follows `last` in the wrapping 32-bit sequence.
    static bool isNewer(std::uint32_t candidate, std::uint32_t last);

    bool operator==(const CursorPacket&) const = default;
};

} // namespace orvanto
