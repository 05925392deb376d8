#include "sender/pipeline/CursorShapeDetector.hpp"

#include "platform/cursorimage/CursorPng.hpp"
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

// Noise does not compress: its PNG is about as large as its pixels.
CursorPixels rumore(std::uint32_t serial, std::uint16_t width, std::uint16_t height) {
    CursorPixels pixels = forma(serial, width, height);
    std::uint32_t stato = 12345;
    for (auto& p : pixels.argb) {
        stato = stato * 1664525u + 1013904223u;
        p = 0xFF000000u | (stato >> 8);
    }
    return pixels;
}

TEST(CursorShapeDetector, ShapesBeyondTheLimitsAreScaledDownUntilTheyFitOneDatagram) {
    const auto& limits = CursorSpritePayload::limits;
    struct Case {
        const char* name;
        CursorPixels pixels;
    };
    const Case cases[] = {
        // One row over the pixel budget.
        {"pixels", forma(1, 513, 512)},
        // Within the pixel budget, but no PNG of it fits one datagram.
        {"bytes", rumore(2, 512, 512)},
        {"odd", rumore(3, 301, 77)},
    };
    auto immagine = std::make_shared<FakeCursorImage>();
    CursorShapeDetector detector(immagine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(limits.admitsPixels(c.pixels.width, c.pixels.height) &&
                     CursorPng::encode(c.pixels)->size() <= limits.pngBytes())
            << "the case must not fit as it is";
        immagine->show(c.pixels);
        auto sprite = detector.nuovaForma();
        ASSERT_TRUE(sprite);
        EXPECT_EQ(sprite->id, c.pixels.serial);
        // The receiver draws it at the shape's size, from fewer pixels.
        EXPECT_EQ(sprite->pointW, c.pixels.width);
        EXPECT_EQ(sprite->pointH, c.pixels.height);
        EXPECT_EQ(sprite->hotSpotX, 3);
        EXPECT_EQ(sprite->hotSpotY, 4);
        ASSERT_TRUE(sprite->data()) << "fits one datagram";
        EXPECT_TRUE(CursorSpritePayload::fromData(*sprite->data()));
        auto png = TestPng::decode(sprite->png);
        ASSERT_TRUE(png);
        EXPECT_LT(png->width, c.pixels.width);
        EXPECT_LT(png->height, c.pixels.height);
        EXPECT_TRUE(limits.admitsPixels(png->width, png->height));
        // Not retried while the shape stays.
        EXPECT_FALSE(detector.nuovaForma());
    }

    // An even colour scales to the same colour.
    immagine->show(forma(4, 513, 512));
    auto png = TestPng::decode(detector.nuovaForma()->png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->at(10, 10), (std::vector<std::uint8_t>{0x80, 0x40, 0x20, 0x80}));
}

TEST(CursorShapeDetector, WithoutTheLayerNoShapeIsEverReported) {
    CursorShapeDetector detector(nullptr);
    EXPECT_FALSE(detector.nuovaForma());
    EXPECT_FALSE(detector.nuovaForma());
}

// A new shape that cannot be sent must still replace the previous one at the
// receiver: the plain arrow goes out under the new shape's id.
TEST(CursorShapeDetector, AnUnreadableNewShapeComesAsTheArrowUnderItsId) {
    auto immagine = std::make_shared<FakeCursorImage>();
    CursorShapeDetector detector(immagine);
    EXPECT_FALSE(detector.nuovaForma()) << "nothing shown: no shape and no id";
    immagine->show(forma(5, 0, 16));
    auto sprite = detector.nuovaForma();
    ASSERT_TRUE(sprite) << "zero width";
    EXPECT_EQ(sprite->id, 5u);
    EXPECT_EQ(sprite->hotSpotX, 0);
    EXPECT_EQ(sprite->hotSpotY, 0);
    auto png = TestPng::decode(sprite->png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, sprite->pointW);
    EXPECT_EQ(png->height, sprite->pointH);
    EXPECT_GT(png->height, png->width) << "an upright arrow";
    EXPECT_EQ(png->at(0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0xFF})) << "its tip";
    EXPECT_EQ(png->at(png->width - 1, 0)[3], 0) << "clear beside the tip";
    EXPECT_FALSE(detector.nuovaForma());
}

} // namespace
} // namespace orvanto
