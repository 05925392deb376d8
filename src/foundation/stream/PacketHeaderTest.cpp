#include "foundation/stream/PacketHeader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const PacketHeader::Wire& wire) { return Bytes(wire.begin(), wire.end()); }

struct GoldenHeader {
    const char* name;
    PacketHeader header;
    Bytes wire;
};

const std::vector<GoldenHeader>& goldenHeaders() {
    static const std::vector<GoldenHeader> table{
        {"single-fragment keyframe", PacketHeader(7, 0, 1, true, true, true),
         {0x4B, 0x5A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00}},
        {"middle fragment of a keyframe", PacketHeader(0x01020304, 5, 10, true, false, false),
         {0x4B, 0x5A, 0x01, 0x02, 0x03, 0x04, 0x00, 0x05, 0x00, 0x0A, 0x01, 0x00}},
        {"first fragment of a delta frame", PacketHeader(0xDEADBEEF, 0, 0x1234, false, false, false),
         {0x4B, 0x5A, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00}},
        {"last fragment of a delta frame", PacketHeader(1, 0xFFFE, 0xFFFF, false, true, false),
         {0x4B, 0x5A, 0x00, 0x00, 0x00, 0x01, 0xFF, 0xFE, 0xFF, 0xFF, 0x02, 0x00}},
        {"all seven flags", PacketHeader(0, 0, 0, true, true, true, true, true, true, true),
         {0x4B, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00}},
    };
    return table;
}

TEST(PacketHeader, EncodesAndDecodesGoldenHeaders) {
    for (const auto& golden : goldenHeaders()) {
        SCOPED_TRACE(golden.name);
        EXPECT_EQ(bytesOf(golden.header.data()), golden.wire);
        EXPECT_EQ(PacketHeader::fromData(golden.wire), golden.header);

        Bytes datagram = golden.wire;
        datagram.insert(datagram.end(), {0xAA, 0xBB, 0xCC});
        EXPECT_EQ(PacketHeader::fromData(datagram), golden.header) << "the payload is the caller's";
    }
}

TEST(PacketHeader, WriteFillsOnlyTheFirstTwelveBytesOfTheCallersBuffer) {
    for (const auto& golden : goldenHeaders()) {
        SCOPED_TRACE(golden.name);
        Bytes datagram(OrvantoConstants::headerSize + 4, 0xEE);
        golden.header.write(std::span<std::uint8_t, OrvantoConstants::headerSize>(datagram.data(),
                                                                                   OrvantoConstants::headerSize));
        EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 12), golden.wire);
        EXPECT_EQ(Bytes(datagram.begin() + 12, datagram.end()), Bytes(4, 0xEE));
    }
}

TEST(PacketHeader, FlagReadersFollowTheirBits) {
    const PacketHeader none(1, 0, 1, false, false, false);
    EXPECT_EQ(none.flags, 0x00);
    EXPECT_EQ(none.reserved, 0);
    EXPECT_FALSE(none.isKeyframe() || none.isLastPacket() || none.isFirstKeyframePacket() || none.isKeepalive() ||
                 none.isAck() || none.isCursor() || none.wantsKeyframe());

    for (int bit = 0; bit < 7; ++bit) {
        SCOPED_TRACE(bit);
        PacketHeader header(1, 0, 1, bit == 0, bit == 1, bit == 2, bit == 3, bit == 4, bit == 5, bit == 6);
        EXPECT_EQ(header.flags, 1 << bit);
        const bool readers[] = {header.isKeyframe(), header.isLastPacket(), header.isFirstKeyframePacket(),
                                header.isKeepalive(), header.isAck(),     header.isCursor(),
                                header.wantsKeyframe()};
        for (int reader = 0; reader < 7; ++reader) EXPECT_EQ(readers[reader], reader == bit) << "reader " << reader;
    }
}

TEST(PacketHeader, RefusesEveryTruncationAndAWrongMagic) {
    const Bytes wire = bytesOf(PacketHeader::keepalive());
    for (std::size_t length = 0; length < wire.size(); ++length)
        EXPECT_FALSE(PacketHeader::fromData(std::span(wire).first(length))) << length << " bytes";

    for (std::size_t index : {0, 1}) {
        Bytes wrong = wire;
        wrong[index] ^= 0x20;  // "kZ" / "Kz"
        EXPECT_FALSE(PacketHeader::fromData(wrong)) << "magic byte " << index;
    }
    const Bytes swapped{0x5A, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(PacketHeader::fromData(swapped)) << "little-endian magic";
}

TEST(PacketHeader, DecodesAnyFieldsBehindTheMagic) {
    const Bytes wire{0x4B, 0x5A, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x9C};
    const auto header = PacketHeader::fromData(wire);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frameID, 0xFFFFFFFCu);
    EXPECT_EQ(header->packetIndex, 0xFFFF);
    EXPECT_EQ(header->totalPackets, 0);
    EXPECT_EQ(header->flags, 0xFF) << "even the never-set top bit passes";
    EXPECT_EQ(header->reserved, 0x9C);
    EXPECT_EQ(bytesOf(header->data()), wire);
}

TEST(PacketHeader, KeepaliveIsTheFixedTwelveBytes) {
    EXPECT_EQ(bytesOf(PacketHeader::keepalive()),
              (Bytes{0x4B, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}));
    const auto header = PacketHeader::fromData(PacketHeader::keepalive());
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isKeepalive());
    EXPECT_EQ(header->totalPackets, 0);
    EXPECT_EQ(header->lossPercent(), 0.0f);
}

TEST(PacketHeader, AcknowledgementCarriesLossInHalfPercents) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float percent;
        bool keyframeRequest;
        std::uint8_t reserved;
        std::uint8_t flags;
        float readBack;
    };
    const Case cases[] = {
        {150.0f, false, 200, 0x10, 100.0f},  {-5.0f, false, 0, 0x10, 0.0f},      {nan, false, 200, 0x10, 100.0f},
        {12.3f, false, 24, 0x10, 12.0f},     {33.33f, true, 66, 0x50, 33.0f},    {100.0f, true, 200, 0x50, 100.0f},
        {99.99f, false, 199, 0x10, 99.5f},   {0.0f, false, 0, 0x10, 0.0f},       {0.49f, false, 0, 0x10, 0.0f},
        {infinity, false, 200, 0x10, 100.0f}, {-infinity, false, 0, 0x10, 0.0f}, {-nan, false, 200, 0x10, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "% keyframe request " << c.keyframeRequest);
        const auto wire = PacketHeader::ack(c.keyframeRequest, c.percent);
        EXPECT_EQ(bytesOf(wire), (Bytes{0x4B, 0x5A, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, c.flags,
                                        c.reserved}));
        const auto header = PacketHeader::fromData(wire);
        ASSERT_TRUE(header);
        EXPECT_TRUE(header->isAck());
        EXPECT_EQ(header->wantsKeyframe(), c.keyframeRequest);
        EXPECT_EQ(header->lossPercent(), c.readBack);
    }
}

TEST(PacketHeader, LossIsZeroWithoutTheAcknowledgementBit) {
    const Bytes video{0x4B, 0x5A, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01, 0x07, 0x30};
    const auto header = PacketHeader::fromData(video);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->reserved, 0x30);
    EXPECT_EQ(header->lossPercent(), 0.0f);
}

TEST(PacketHeader, CursorDatagramIsHeaderThenPayload) {
    const Bytes empty = PacketHeader::cursorDatagram({});
    EXPECT_EQ(empty, (Bytes{0x4B, 0x5A, 0xFF, 0xFF, 0xFF, 0xFD, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00}));

    const Bytes payload{0x01, 0x00, 0xFF, 0x4B, 0x5A};
    const Bytes datagram = PacketHeader::cursorDatagram(payload);
    ASSERT_EQ(datagram.size(), 12 + payload.size());
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 12), empty);
    EXPECT_EQ(Bytes(datagram.begin() + 12, datagram.end()), payload);
    const auto header = PacketHeader::fromData(datagram);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isCursor());
    EXPECT_EQ(header->totalPackets, 1);
}

} // namespace
} // namespace orvanto
