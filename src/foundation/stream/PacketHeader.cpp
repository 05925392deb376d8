#include "foundation/stream/PacketHeader.hpp"

#include "foundation/stream/ByteOrder.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto {

namespace {

std::uint8_t flagIf(bool on, std::uint8_t flag) { return on ? flag : std::uint8_t{0}; }

PacketHeader controlHeader(std::uint32_t frameID, std::uint16_t totalPackets, std::uint8_t flags,
                           std::uint8_t reserved = 0) {
    PacketHeader header;
    header.frameID = frameID;
    header.totalPackets = totalPackets;
    header.flags = flags;
    header.reserved = reserved;
    return header;
}

// Half-percent units, 0..200. NaN counts as total loss so that a broken
// measurement never reads as a clean link.
std::uint8_t lossUnits(float percent) {
    if (std::isnan(percent) || percent >= 100.0f) return 200;
    if (percent <= 0.0f) return 0;
    return static_cast<std::uint8_t>(percent * 2.0f);
}

} // namespace

PacketHeader::PacketHeader(std::uint32_t frameID, std::uint16_t packetIndex, std::uint16_t totalPackets,
                           bool keyframe, bool lastPacket, bool firstKeyframePacket, bool keepalive, bool ack,
                           bool cursor, bool keyframeRequest)
    : frameID(frameID),
      packetIndex(packetIndex),
      totalPackets(totalPackets),
      flags(static_cast<std::uint8_t>(
          flagIf(keyframe, OrvantoConstants::flagKeyframe) | flagIf(lastPacket, OrvantoConstants::flagLastPacket) |
          flagIf(firstKeyframePacket, OrvantoConstants::flagFirstKeyframePacket) |
          flagIf(keepalive, OrvantoConstants::flagKeepalive) | flagIf(ack, OrvantoConstants::flagAck) |
          flagIf(cursor, OrvantoConstants::flagCursor) |
          flagIf(keyframeRequest, OrvantoConstants::flagKeyframeRequest))) {}

std::optional<PacketHeader> PacketHeader::fromData(std::span<const std::uint8_t> data) {
    if (data.size() < OrvantoConstants::headerSize) return std::nullopt;
    const std::uint8_t* p = data.data();
    if (ByteOrder::read16(p) != OrvantoConstants::magic) return std::nullopt;
    PacketHeader header;
    header.frameID = ByteOrder::read32(p + 2);
    header.packetIndex = ByteOrder::read16(p + 6);
    header.totalPackets = ByteOrder::read16(p + 8);
    header.flags = p[10];
    header.reserved = p[11];
    return header;
}

void PacketHeader::write(std::span<std::uint8_t, OrvantoConstants::headerSize> out) const {
    std::uint8_t* p = out.data();
    ByteOrder::write16(p, OrvantoConstants::magic);
    ByteOrder::write32(p + 2, frameID);
    ByteOrder::write16(p + 6, packetIndex);
    ByteOrder::write16(p + 8, totalPackets);
    p[10] = flags;
    p[11] = reserved;
}

PacketHeader::Wire PacketHeader::data() const {
    Wire wire;
    write(wire);
    return wire;
}

float PacketHeader::lossPercent() const { return isAck() ? static_cast<float>(reserved) * 0.5f : 0.0f; }

PacketHeader::Wire PacketHeader::keepalive() {
    return controlHeader(keepaliveFrameID, 0, OrvantoConstants::flagKeepalive).data();
}

PacketHeader::Wire PacketHeader::ack(bool keyframeRequest, float lossPercent) {
    const auto flags = static_cast<std::uint8_t>(
        OrvantoConstants::flagAck | flagIf(keyframeRequest, OrvantoConstants::flagKeyframeRequest));
    return controlHeader(ackFrameID, 0, flags, lossUnits(lossPercent)).data();
}

std::vector<std::uint8_t> PacketHeader::cursorDatagram(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> datagram(OrvantoConstants::headerSize + payload.size());
    controlHeader(cursorFrameID, 1, OrvantoConstants::flagCursor)
        .write(std::span<std::uint8_t, OrvantoConstants::headerSize>(datagram.data(), OrvantoConstants::headerSize));
    std::copy(payload.begin(), payload.end(), datagram.begin() + OrvantoConstants::headerSize);
    return datagram;
}

} // namespace orvanto
