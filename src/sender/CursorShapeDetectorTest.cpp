#include "sender/CursorShapeDetector.hpp"

#include "platform/cursorimage/FakeCursorImage.hpp"
#include "platform/cursorimage/TestPng.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

CursorPixels forma(std::uint32_t serial, std::uint16_t width, std::uint16_t height) {
    return {serial, width, height, 3, 4, std::vector<std::uint32_t>(std::size_t{width} * height, 0x80402010)};
}

TEST(CursorShapeDetector, ReadsTheImageOnlyWhenTheShapeChanges) {
    auto immagine = std::make_shared<FakeCursorImage>();
    immagine->show(forma(7, 24, 16));
    CursorShapeDetector detector(immagine);

    auto sprite = detector.nuovaForma();
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->id, 7u);
    EXPECT_EQ(sprite->hotSpotX, 3);
    EXPECT_EQ(sprite->hotSpotY, 4);
    EXPECT_EQ(sprite->pointW, 24);
    EXPECT_EQ(sprite->pointH, 16);
    auto png = TestPng::decode(sprite->png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 24u);
    EXPECT_EQ(png->at(23, 15), (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 0x80}));

    EXPECT_FALSE(detector.nuovaForma());
    EXPECT_FALSE(detector.nuovaForma());
    EXPECT_EQ(immagine->imageReads(), 1);

    immagine->show(forma(8, 8, 8));
    sprite = detector.nuovaForma();
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->id, 8u);
    EXPECT_EQ(immagine->imageReads(), 2);
}

TEST(CursorShapeDetector, ShapesBeyondTheSpriteLimitsAreRefusedAndNotRetried) {
    auto immagine = std::make_shared<FakeCursorImage>();
    // 513 × 512 pixels are one row over 1 MiB of pixel data.
    immagine->show(forma(1, 513, 512));
    CursorShapeDetector detector(immagine);
    EXPECT_FALSE(detector.nuovaForma());
    EXPECT_FALSE(detector.nuovaForma());
    EXPECT_EQ(immagine->imageReads(), 1);

    // Within the pixel budget, but noise does not compress into one datagram.
    CursorPixels rumore = forma(2, 512, 512);
    std::uint32_t stato = 12345;
    for (auto& p : rumore.argb) {
        stato = stato * 1664525u + 1013904223u;
        p = 0xFF000000u | (stato >> 8);
    }
    immagine->show(rumore);
    EXPECT_FALSE(detector.nuovaForma());

    immagine->show(forma(3, 512, 512));
    auto sprite = detector.nuovaForma();
    ASSERT_TRUE(sprite) << "an even image of the largest size compresses well";
    EXPECT_TRUE(sprite->data());
}

TEST(CursorShapeDetector, WithoutTheLayerNoShapeIsEverReported) {
    CursorShapeDetector detector(nullptr);
    EXPECT_FALSE(detector.nuovaForma());
    EXPECT_FALSE(detector.nuovaForma());
}

TEST(CursorShapeDetector, AnUnreadableShapeGivesNoSprite) {
    auto immagine = std::make_shared<FakeCursorImage>();
    CursorShapeDetector detector(immagine);
    EXPECT_FALSE(detector.nuovaForma()) << "nothing shown";
    immagine->show(forma(5, 0, 16));
    EXPECT_FALSE(detector.nuovaForma()) << "zero width";
}

} // namespace
} // namespace orvanto
