#include "platform/cursorimage/CursorPng.hpp"

#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/TestPng.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>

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

constexpr CursorPng::Limits limits{1000, 64 * 64 * 4};

// A PNG that libpng writes from straight RGBA or gray-and-alpha bytes.
Bytes written(std::uint32_t width, std::uint32_t height, std::uint32_t format, const Bytes& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Bytes png(size);
    png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
    png.resize(size);
    return png;
}

TEST(CursorPngDecode, PixelsComeBackPremultipliedFromEveryLayout) {
    struct Case {
        const char* what;
        Bytes png;
        std::vector<std::uint32_t> argb;
    };
    const Case cases[] = {
        {"our own encoding",
         *CursorPng::encode(CursorPixels{0, 2, 1, 0, 0, {0xFF102030, 0x80402010}}),
         {0xFF102030, 0x80402010}},
        {"straight RGBA, half transparent", written(1, 1, PNG_FORMAT_RGBA, {0xFF, 0x80, 0x00, 0x80}),
         {0x80804000}},
        {"gray with alpha", written(2, 1, PNG_FORMAT_GA, {0xFF, 0xFF, 0x40, 0x00}), {0xFFFFFFFF, 0x00000000}},
        {"RGB without alpha is opaque", written(1, 1, PNG_FORMAT_RGB, {1, 2, 3}), {0xFF010203}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = CursorPng::decode(c.png, limits);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->argb, c.argb);
        EXPECT_EQ(decoded->width * decoded->height, c.argb.size());
        EXPECT_EQ(decoded->hotX, 0);
    }
}

TEST(CursorPngDecode, WhatTheLimitsRefuseNeverReachesLibpng) {
    const Bytes good = *CursorPng::encode(CursorPixels{0, 64, 64, 0, 0, std::vector<std::uint32_t>(64 * 64)});
    ASSERT_LE(good.size(), limits.pngBytes);
    ASSERT_TRUE(CursorPng::decode(good, limits)) << "the largest image the limits admit";

    // A header alone that declares a size.
    auto declaring = [&good](std::uint32_t width, std::uint32_t height) {
        Bytes png(good.begin(), good.begin() + 16);
        for (int i = 0; i < 4; ++i) png.push_back(static_cast<std::uint8_t>(width >> (24 - 8 * i)));
        for (int i = 0; i < 4; ++i) png.push_back(static_cast<std::uint8_t>(height >> (24 - 8 * i)));
        png.resize(64, 0);
        return png;
    };
    Bytes tooLong = good;
    tooLong.resize(limits.pngBytes + 1);
    Bytes notPng = good;
    notPng[1] = 'X';
    const struct {
        const char* what;
        Bytes png;
    } refused[] = {
        {"empty", {}},
        {"longer than the limit", tooLong},
        {"no PNG signature", notPng},
        {"65 pixels wide", declaring(65, 64)},
        {"a million pixels declared", declaring(1000, 1000)},
        {"zero height", declaring(1, 0)},
        {"a side past 16 bits", declaring(70000, 1)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const auto reads = CursorPng::libraryReads();
        const auto refusals = CursorPng::refused();
        EXPECT_FALSE(CursorPng::decode(c.png, limits));
        EXPECT_EQ(CursorPng::libraryReads(), reads);
        EXPECT_EQ(CursorPng::refused(), refusals + 1);
    }
    // A side past 16 bits within a larger pixel budget is still refused.
    EXPECT_FALSE(CursorPng::decode(declaring(70000, 1), {1000, 1 << 20}));
}

TEST(CursorPngDecode, BrokenDataIsRefusedByLibpngWithoutHarm) {
    const Bytes good = *CursorPng::encode(CursorPixels{0, 8, 8, 0, 0, std::vector<std::uint32_t>(64, 0xFF00FF00)});
    Bytes truncated(good.begin(), good.end() - 20);
    Bytes corrupted = good;
    // Inside the image data: its checksum no longer holds.
    corrupted[good.size() / 2] ^= 0xFF;
    for (const Bytes& png : {truncated, corrupted, Bytes(good.begin(), good.begin() + 33)}) {
        const auto reads = CursorPng::libraryReads();
        EXPECT_FALSE(CursorPng::decode(png, limits));
        EXPECT_EQ(CursorPng::libraryReads(), reads + 1);
    }
}

TEST(CursorPngDecode, OnlyTheFirstRefusalIsLogged) {
    CapturedLog log;
    const bool first = CursorPng::refused() == 0;
    CursorPng::decode(Bytes{1, 2, 3}, limits);
    CursorPng::decode(Bytes{4, 5, 6}, limits);
    const auto lines = log.lines();
    const auto logged = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[CursorPng] ⚠️ immagine del puntatore rifiutata") != std::string::npos;
    });
    EXPECT_EQ(logged, first ? 1 : 0);
}

} // namespace
} // namespace orvanto
