#include "foundation/stream/CursorPacket.hpp"

#include "foundation/stream/ByteOrder.hpp"

namespace orvanto {

CursorPacket::Wire CursorPacket::data() const {
    Wire wire{};
    std::uint8_t* p = wire.data();
    ByteOrder::write16(p, static_cast<std::uint16_t>(x));
    ByteOrder::write16(p + 2, static_cast<std::uint16_t>(y));
    ByteOrder::write16(p + 4, width);
    ByteOrder::write16(p + 6, height);
    ByteOrder::write32(p + 8, sequence);
    p[12] = static_cast<std::uint8_t>(cursorType);
    p[13] = visible ? 1 : 0;
    return wire;
}

std::optional<CursorPacket> CursorPacket::fromData(std::span<const std::uint8_t> data) {
    if (data.size() < size) return std::nullopt;
    const std::uint8_t* p = data.data();
    CursorPacket packet;
    packet.x = static_cast<std::int16_t>(ByteOrder::read16(p));
    packet.y = static_cast<std::int16_t>(ByteOrder::read16(p + 2));
    packet.width = ByteOrder::read16(p + 4);
    packet.height = ByteOrder::read16(p + 6);
    packet.sequence = ByteOrder::read32(p + 8);
    packet.cursorType = cursorTypeFromRaw(p[12]).value_or(CursorType::arrow);
    packet.visible = p[13] != 0;
    return packet;
}

bool CursorPacket::isNewer(std::uint32_t candidate, std::uint32_t last) {
    return static_cast<std::int32_t>(candidate - last) > 0;
}

} // namespace orvanto
