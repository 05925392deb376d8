#include "foundation/stream/CursorSpritePayload.hpp"

#include "foundation/stream/CursorPacket.hpp"
#include "foundation/stream/PacketHeader.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The start of a PNG up to the end of its IHDR chunk: what the size check reads.
Bytes pngOf(std::uint32_t width, std::uint32_t height) {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t side : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(side >> shift));
    png.insert(png.end(), {8, 6, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}); // depth, RGBA, methods, CRC
    return png;
}

CursorSpritePayload sampleSprite() {
    return {0xA1B2C3D4, 3, 4, 32, 32, pngOf(64, 64)};
}

Bytes wireWithDeclaredLength(Bytes wire, std::uint32_t length) {
    for (int i = 0; i < 4; ++i)
        wire[12 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return wire;
}

TEST(CursorSpritePayload, GoldenSpriteRoundTrips) {
    const auto sprite = sampleSprite();
    const auto wire = sprite.data();
    ASSERT_TRUE(wire);
    const Bytes header{0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x03, 0x00, 0x04,
                       0x00, 0x20, 0x00, 0x20, 0x00, 0x00, 0x00, 33};
    EXPECT_EQ(Bytes(wire->begin(), wire->begin() + 16), header);
    EXPECT_EQ(Bytes(wire->begin() + 16, wire->end()), sprite.png);
    EXPECT_EQ(CursorSpritePayload::fromData(*wire), sprite);

    Bytes padded = *wire;
    padded.insert(padded.end(), {0xDE, 0xAD});
    EXPECT_EQ(CursorSpritePayload::fromData(padded), sprite) << "bytes after the PNG are ignored";
}

TEST(CursorSpritePayload, EveryTruncationDecodesToNone) {
    const Bytes wire = *sampleSprite().data();
    for (std::size_t length = 0; length < wire.size(); ++length)
        EXPECT_FALSE(CursorSpritePayload::fromData(std::span(wire).first(length))) << length << " bytes";
}

TEST(CursorSpritePayload, DeclaredLengthMustBeNonZeroAndPresent) {
    const Bytes wire = *sampleSprite().data();
    const std::uint32_t actual = static_cast<std::uint32_t>(wire.size() - 16);
    for (std::uint32_t declared : {0u, actual + 1, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu})
        EXPECT_FALSE(CursorSpritePayload::fromData(wireWithDeclaredLength(wire, declared))) << declared;
    // A shorter declared length still holds a whole PNG header: the rest is ignored.
    EXPECT_TRUE(CursorSpritePayload::fromData(wireWithDeclaredLength(wire, actual - 1)));
}

TEST(CursorSpritePayload, ImageIsCheckedAgainstLimitsBeforeAnyoneDecodesIt) {
    struct Case {
        const char* name;
        Bytes png;
        bool accepted;
    };
    Bytes notPng = pngOf(16, 16);
    notPng[1] = 'J';
    Bytes otherChunkFirst = pngOf(16, 16);
    otherChunkFirst[12] = 'i';
    const Bytes whole = pngOf(16, 16);
    const Bytes cutInsideHeader(whole.begin(), whole.begin() + 20);
    const Case cases[] = {
        {"1 MiB of pixels", pngOf(512, 512), true},
        {"one pixel", pngOf(1, 1), true},
        {"one column over 1 MiB", pngOf(513, 512), false},
        {"one row over 1 MiB", pngOf(512, 513), false},
        {"a long line within 1 MiB", pngOf(1, 262144), true},
        {"a long line over 1 MiB", pngOf(262145, 1), false},
        {"sides whose product wraps in 32 bits", pngOf(65536, 65536), false},
        {"huge", pngOf(0xFFFFFFFF, 0xFFFFFFFF), false},
        {"zero width", pngOf(0, 16), false},
        {"zero height", pngOf(16, 0), false},
        {"not a PNG", notPng, false},
        {"no IHDR first", otherChunkFirst, false},
        {"cut inside IHDR", cutInsideHeader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CursorSpritePayload sprite{1, 0, 0, 16, 16, c.png};
        const auto wire = sprite.data();
        ASSERT_TRUE(wire);
        EXPECT_EQ(CursorSpritePayload::fromData(*wire).has_value(), c.accepted);
    }
}

TEST(CursorSpritePayload, PngLengthLimitHoldsBothWays) {
    CursorSpritePayload sprite = sampleSprite();
    sprite.png.resize(CursorSpritePayload::limits.pngBytes(), 0);
    const auto largest = sprite.data();
    ASSERT_TRUE(largest);
    EXPECT_EQ(CursorSpritePayload::fromData(*largest), sprite);

    sprite.png.push_back(0);
    EXPECT_FALSE(sprite.data());
    Bytes over = *largest;
    over.push_back(0);
    EXPECT_FALSE(CursorSpritePayload::fromData(wireWithDeclaredLength(
        over, static_cast<std::uint32_t>(CursorSpritePayload::limits.pngBytes() + 1))));
}

TEST(CursorSpritePayload, LargestSpriteFillsExactlyWhatTheReceiverReads) {
    CursorSpritePayload sprite = sampleSprite();
    sprite.png.resize(CursorSpritePayload::limits.pngBytes(), 0);
    Bytes payload(CursorPacket::size, 0);
    const auto spriteWire = *sprite.data();
    payload.insert(payload.end(), spriteWire.begin(), spriteWire.end());
    EXPECT_EQ(PacketHeader::cursorDatagram(payload).size(), 16384u);
}

TEST(CursorSpritePayload, CursorDatagramCarriesRecordAndSprite) {
    const CursorPacket packet{100, -20, 2560, 1600, 42, CursorType::arrow, true};
    const auto sprite = sampleSprite();
    Bytes payload;
    const auto record = packet.data();
    payload.insert(payload.end(), record.begin(), record.end());
    const auto spriteWire = *sprite.data();
    payload.insert(payload.end(), spriteWire.begin(), spriteWire.end());

    const Bytes datagram = PacketHeader::cursorDatagram(payload);
    const auto header = PacketHeader::fromData(datagram);
    ASSERT_TRUE(header && header->isCursor());
    const auto afterHeader = std::span(datagram).subspan(OrvantoConstants::headerSize);
    EXPECT_EQ(CursorPacket::fromData(afterHeader), packet);
    EXPECT_EQ(CursorSpritePayload::fromData(afterHeader.subspan(CursorPacket::size)), sprite);
    const Bytes withoutSprite = PacketHeader::cursorDatagram(record);
    EXPECT_FALSE(CursorSpritePayload::fromData(
        std::span(withoutSprite).subspan(OrvantoConstants::headerSize + CursorPacket::size)));
}

} // namespace
} // namespace orvanto
