#pragma once

#include "foundation/stream/OrvantoConstants.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvanto {

// The 12-byte header that starts every datagram of the extended-screen stream.
struct PacketHeader {
    using Wire = std::array<std::uint8_t, OrvantoConstants::headerSize>;

    // Frame numbers of the control datagrams.
    static constexpr std::uint32_t keepaliveFrameID = 0xFFFFFFFF;
    static constexpr std::uint32_t ackFrameID = 0xFFFFFFFE;
    static constexpr std::uint32_t cursorFrameID = 0xFFFFFFFD;

    std::uint32_t frameID = 0;
    std::uint16_t packetIndex = 0;
    std::uint16_t totalPackets = 0;
    std::uint8_t flags = 0;
    std::uint8_t reserved = 0;

    PacketHeader() = default;
    PacketHeader(std::uint32_t frameID, std::uint16_t packetIndex, std::uint16_t totalPackets,
                 bool keyframe, bool lastPacket, bool firstKeyframePacket, bool keepalive = false,
                 bool ack = false, bool cursor = false, bool keyframeRequest = false);

    // None when fewer than 12 bytes or the magic is wrong; bytes after the
    // twelfth are the caller's.
    static std::optional<PacketHeader> fromData(std::span<const std::uint8_t> data);

    bool isKeyframe() const { return (flags & OrvantoConstants::flagKeyframe) != 0; }
    bool isLastPacket() const { return (flags & OrvantoConstants::flagLastPacket) != 0; }
    bool isFirstKeyframePacket() const { return (flags & OrvantoConstants::flagFirstKeyframePacket) != 0; }
    bool isKeepalive() const { return (flags & OrvantoConstants::flagKeepalive) != 0; }
    bool isAck() const { return (flags & OrvantoConstants::flagAck) != 0; }
    bool isCursor() const { return (flags & OrvantoConstants::flagCursor) != 0; }
    bool wantsKeyframe() const { return (flags & OrvantoConstants::flagKeyframeRequest) != 0; }

    Wire data() const;
    // The framer writes straight into each datagram's own buffer.
    void write(std::span<std::uint8_t, OrvantoConstants::headerSize> out) const;

    // The loss share an acknowledgement carries, in percent; 0 for any other header.
    float lossPercent() const;

    static Wire keepalive();
    static Wire ack(bool keyframeRequest, float lossPercent);
    static std::vector<std::uint8_t> cursorDatagram(std::span<const std::uint8_t> payload);

    bool operator==(const PacketHeader&) const = default;
};

} // namespace orvanto
