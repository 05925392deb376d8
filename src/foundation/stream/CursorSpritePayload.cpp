#include "foundation/stream/CursorSpritePayload.hpp"

#include "foundation/stream/ByteOrder.hpp"
#include "platform/cursorimage/PngHeader.hpp"

#include <algorithm>

namespace orvanto {

namespace {

bool pixelSizeWithinLimits(std::span<const std::uint8_t> png) {
    const auto size = PngHeader::declaredSize(png);
    return size && CursorSpritePayload::limits.admitsPixels(size->width, size->height);
}

} // namespace

std::optional<std::vector<std::uint8_t>> CursorSpritePayload::data() const {
    if (png.size() > limits.pngBytes()) return std::nullopt;
    std::vector<std::uint8_t> wire(headerSize + png.size());
    std::uint8_t* p = wire.data();
    ByteOrder::write32(p, id);
    ByteOrder::write16(p + 4, hotSpotX);
    ByteOrder::write16(p + 6, hotSpotY);
    ByteOrder::write16(p + 8, pointW);
    ByteOrder::write16(p + 10, pointH);
    ByteOrder::write32(p + 12, static_cast<std::uint32_t>(png.size()));
    std::copy(png.begin(), png.end(), wire.begin() + headerSize);
    return wire;
}

std::optional<CursorSpritePayload> CursorSpritePayload::fromData(std::span<const std::uint8_t> data) {
    if (data.size() < headerSize) return std::nullopt;
    const std::uint8_t* p = data.data();
    // Compared in size_t: a declared length near 2^32 must not wrap.
    const std::size_t length = ByteOrder::read32(p + 12);
    if (length == 0 || length > limits.pngBytes() || length > data.size() - headerSize) return std::nullopt;
    const auto png = data.subspan(headerSize, length);
    if (!pixelSizeWithinLimits(png)) return std::nullopt;

    CursorSpritePayload sprite;
    sprite.id = ByteOrder::read32(p);
    sprite.hotSpotX = ByteOrder::read16(p + 4);
    sprite.hotSpotY = ByteOrder::read16(p + 6);
    sprite.pointW = ByteOrder::read16(p + 8);
    sprite.pointH = ByteOrder::read16(p + 10);
    sprite.png.assign(png.begin(), png.end());
    return sprite;
}

} // namespace orvanto
