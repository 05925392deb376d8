#include "foundation/stream/CursorSpritePayload.hpp"

#include "foundation/stream/ByteOrder.hpp"

#include <algorithm>
#include <array>

namespace orvanto {

namespace {

// Signature, then the IHDR chunk's length (13) and type; width and height follow.
constexpr std::array<std::uint8_t, 16> pngStart{0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A,
                                                0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R'};
constexpr std::size_t pngSizeEnd = pngStart.size() + 8;

bool pixelSizeWithinLimits(std::span<const std::uint8_t> png) {
    if (png.size() < pngSizeEnd || !std::equal(pngStart.begin(), pngStart.end(), png.begin())) return false;
    const std::uint32_t width = ByteOrder::read32(png.data() + pngStart.size());
    const std::uint32_t height = ByteOrder::read32(png.data() + pngStart.size() + 4);
    return CursorSpritePayload::limits.admitsPixels(width, height);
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
