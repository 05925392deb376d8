#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

// A pointer image (PNG) with its hot spot, appended to a cursor record when
// the shape changes.
struct CursorSpritePayload {
    static constexpr std::size_t headerSize = 16;
    // A sprite travels in one datagram, so no real one comes near this; the
    // limits keep a peer from making the receiver inflate a huge image.
    static constexpr std::size_t maxPngBytes = 64 * 1024;
    static constexpr std::uint32_t maxPixelSide = 1024;

    std::uint32_t id = 0;
    std::uint16_t hotSpotX = 0;
    std::uint16_t hotSpotY = 0;
    std::uint16_t pointW = 0;
    std::uint16_t pointH = 0;
    std::vector<std::uint8_t> png;

    // None when the PNG is longer than maxPngBytes.
    std::optional<std::vector<std::uint8_t>> data() const;
    // None for a short record, an empty or overrunning PNG, a PNG over
    // maxPngBytes, or one whose header is missing or declares a side of 0 or
    // over maxPixelSide pixels. Bytes after the PNG are ignored.
    static std::optional<CursorSpritePayload> fromData(std::span<const std::uint8_t> data);

    bool operator==(const CursorSpritePayload&) const = default;
};

} // namespace orvanto
