#include "platform/cursorimage/CursorPng.hpp"

#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/TestPng.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CursorPng, AlphaIsStraightenedSoColoursSurviveTransparency) {
    struct Case {
        const char* what;
        std::uint32_t premultiplied;
        Bytes rgba;
    };
    const Case cases[] = {
        {"opaque", 0xFF102030, {0x10, 0x20, 0x30, 0xFF}},
        {"half transparent", 0x80402010, {0x80, 0x40, 0x20, 0x80}},
        {"faint white", 0x01010101, {0xFF, 0xFF, 0xFF, 0x01}},
        {"transparent", 0x00000000, {0, 0, 0, 0}},
        // Not valid premultiplied data (colour above alpha): held at white, never wrapped.
        {"colour above alpha", 0x10FF0000, {0xFF, 0, 0, 0x10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CursorPixels pixels{1, 1, 1, 0, 0, {c.premultiplied}};
        auto png = CursorPng::encode(pixels);
        ASSERT_TRUE(png);
        auto decoded = TestPng::decode(*png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->at(0, 0), c.rgba);
    }
}

TEST(CursorPng, KeepsSizeAndPixelOrder) {
    CursorPixels pixels{7, 3, 2, 0, 0, {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0, 0xFFFFFFFF, 0xFF000000}};
    auto decoded = TestPng::decode(*CursorPng::encode(pixels));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->at(2, 0), (Bytes{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(decoded->at(1, 1), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(CursorPng, NothingToEncodeIsNoImage) {
    EXPECT_FALSE(CursorPng::encode(CursorPixels{1, 0, 4, 0, 0, {}}));
    EXPECT_FALSE(CursorPng::encode(CursorPixels{1, 2, 2, 0, 0, {0, 0, 0}}))
        << "fewer pixels than the size says";
}

} // namespace
} // namespace orvanto
