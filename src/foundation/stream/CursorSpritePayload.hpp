#pragma once

#include "foundation/stream/CursorPacket.hpp"
#include "foundation/stream/OrvantoConstants.hpp"
#include "platform/cursorimage/PngHeader.hpp"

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

    // What a sprite may be. The sender sends nothing beyond these and the
    // receiver refuses anything beyond them, so both ends judge alike.
    struct Limits {
        // The whole cursor datagram, within what the receiver reads of one
        // datagram (it cuts anything longer).
        std::size_t datagramBytes;
        // The decoded image, four bytes a pixel: keeps a peer from making the
        // receiver inflate a huge image.
        std::size_t pixelBytes;

        // What is left of the datagram for the PNG after the stream header,
        // the cursor record and the sprite's own header.
        constexpr std::size_t pngBytes() const {
            return datagramBytes - OrvantoConstants::headerSize - CursorPacket::size - headerSize;
        }
        constexpr bool admitsPixels(std::uint64_t width, std::uint64_t height) const {
            return PngHeader::fits(width, height, pixelBytes);
        }
    };
    static constexpr Limits limits{16384, 1024 * 1024};

    std::uint32_t id = 0;
    std::uint16_t hotSpotX = 0;
    std::uint16_t hotSpotY = 0;
    std::uint16_t pointW = 0;
    std::uint16_t pointH = 0;
    std::vector<std::uint8_t> png;

    // None when the PNG is longer than limits.pngBytes().
    std::optional<std::vector<std::uint8_t>> data() const;
    // None for a short record, an empty or overrunning PNG, a PNG over
    // limits.pngBytes(), or one whose header is missing or declares a size
    // that limits do not admit. Bytes after the PNG are ignored.
    static std::optional<CursorSpritePayload> fromData(std::span<const std::uint8_t> data);

    bool operator==(const CursorSpritePayload&) const = default;
};

} // namespace orvanto
