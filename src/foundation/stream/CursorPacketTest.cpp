#include "foundation/stream/CursorPacket.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const CursorPacket::Wire& wire) { return Bytes(wire.begin(), wire.end()); }

TEST(CursorPacket, GoldenRecordsRoundTrip) {
    struct Case {
        const char* name;
        CursorPacket packet;
        Bytes wire;
    };
    const Case cases[] = {
        {"visible, negative x", {-1, 300, 1920, 1080, 0x01020304, CursorType::iBeamVertical, true},
         {0xFF, 0xFF, 0x01, 0x2C, 0x07, 0x80, 0x04, 0x38, 0x01, 0x02, 0x03, 0x04, 0x11, 0x01, 0x00, 0x00}},
        {"hidden", {0, 0, 0, 0, 0xFFFFFFFF, CursorType::arrow, false},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
        {"extremes", {-32768, 32767, 65535, 1, 7, CursorType::operationNotAllowed, true},
         {0x80, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x0D, 0x01, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesOf(c.packet.data()), c.wire);
        EXPECT_EQ(CursorPacket::fromData(c.wire), c.packet);
    }
}

TEST(CursorPacket, EveryTruncationDecodesToNone) {
    const auto wire = CursorPacket{10, 20, 30, 40, 50, CursorType::crosshair, true}.data();
    for (std::size_t length = 0; length < wire.size(); ++length)
        EXPECT_FALSE(CursorPacket::fromData(std::span(wire).first(length))) << length << " bytes";
}

TEST(CursorPacket, DecodingIsLenientWhereTheFormatIs) {
    const CursorPacket expected{-2, 5, 800, 600, 9, CursorType::pointingHand, true};
    Bytes wire = bytesOf(expected.data());
    wire[13] = 0x02;               // any non-zero byte means visible
    wire[14] = wire[15] = 0xAB;    // padding is not checked
    wire.insert(wire.end(), {1, 2, 3, 4});  // a sprite or anything else may follow
    EXPECT_EQ(CursorPacket::fromData(wire), expected);
}

TEST(CursorPacket, UnknownShapeReadsAsArrow) {
    struct Case {
        std::uint8_t raw;
        CursorType expected;
    };
    const Case cases[] = {{0, CursorType::arrow},           {5, CursorType::openHand},
                          {17, CursorType::iBeamVertical},  {18, CursorType::arrow},
                          {255, CursorType::arrow}};
    for (const auto& c : cases) {
        Bytes wire = bytesOf(CursorPacket{1, 1, 1, 1, 1, CursorType::dragLink, true}.data());
        wire[12] = c.raw;
        const auto packet = CursorPacket::fromData(wire);
        ASSERT_TRUE(packet) << int(c.raw);
        EXPECT_EQ(packet->cursorType, c.expected) << int(c.raw);
    }
    EXPECT_EQ(cursorTypeFromRaw(17), CursorType::iBeamVertical);
    EXPECT_FALSE(cursorTypeFromRaw(18));
}

TEST(CursorPacket, SequenceComparisonWraps) {
    struct Case {
        std::uint32_t candidate, last;
        bool newer;
    };
    const Case cases[] = {
        {1, 0, true},           {0, 1, false},          {0, 0xFFFFFFFF, true}, {5, 0xFFFFFFFB, true},
        {0x80000000, 0, false}, {0x7FFFFFFF, 0, true},  {7, 7, false},         {0xFFFFFFFB, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CursorPacket::isNewer(c.candidate, c.last), c.newer) << c.candidate << " after " << c.last;
}

} // namespace
} // namespace orvanto
