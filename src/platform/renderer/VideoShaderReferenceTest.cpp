#include "platform/renderer/VideoShaderReference.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace VideoShaderReference;

TEST(VideoShaderReference, VideoRangeEndsAreBlackAndWhiteAndBeyondThemClamps) {
    struct Case {
        int y, cb, cr;
        double r, g, b;
    };
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},  {235, 128, 128, 1, 1, 1}, {10, 128, 128, 0, 0, 0},
        {245, 128, 128, 1, 1, 1}, {0, 0, 0, 0, 0.3015, 0},  {255, 255, 255, 1, 0.7197, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "/" << c.cb << "/" << c.cr);
        const Colour colour = daYUVaRGB(c.y / 255.0, c.cb / 255.0, c.cr / 255.0);
        EXPECT_NEAR(colour.r, c.r, 1e-3);
        EXPECT_NEAR(colour.g, c.g, 1e-3);
        EXPECT_NEAR(colour.b, c.b, 1e-3);
    }
}

TEST(VideoShaderReference, CatmullRomWeights) {
    const Weights at0 = catmullRom(0);
    EXPECT_DOUBLE_EQ(at0.w0, 0);
    EXPECT_DOUBLE_EQ(at0.w1, 1);
    EXPECT_DOUBLE_EQ(at0.w2, 0);
    EXPECT_DOUBLE_EQ(at0.w3, 0);
    const Weights half = catmullRom(0.5);
    EXPECT_DOUBLE_EQ(half.w0, -0.0625);
    EXPECT_DOUBLE_EQ(half.w1, 0.5625);
    EXPECT_DOUBLE_EQ(half.w2, 0.5625);
    EXPECT_DOUBLE_EQ(half.w3, -0.0625);
}

TEST(VideoShaderReference, BicubicAtATexelCentreIsTheTexelAndFlatStaysFlat) {
    PixelBuffer picture(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            picture.luma()[y * picture.lumaStride() + x] = static_cast<std::uint8_t>(x * 30 + y);
    const Plane plane = luma(picture);
    EXPECT_NEAR(campionaBicubico(plane, 3.5 / 8, 2.5 / 4), (3 * 30 + 2) / 255.0, 1e-9);
    EXPECT_NEAR(bilinear(plane, 3.5 / 8, 2.5 / 4), (3 * 30 + 2) / 255.0, 1e-9);
    // Between two texels the bilinear read is their mean.
    EXPECT_NEAR(bilinear(plane, 4.0 / 8, 2.5 / 4), (3 * 30 + 2 + 15) / 255.0, 1e-9);

    PixelBuffer flat(6, 6);
    std::fill(flat.luma(), flat.luma() + flat.lumaStride() * 6, 100);
    for (double u : {0.01, 0.37, 0.5, 0.99})
        EXPECT_NEAR(campionaBicubico(luma(flat), u, 1 - u), 100 / 255.0, 1e-9) << u;
}

TEST(VideoShaderReference, DrawingLeavesBlackAroundTheViewport) {
    PixelBuffer white(2, 2);
    std::fill(white.luma(), white.luma() + white.lumaStride() * 2, 235);
    std::fill(white.chroma(), white.chroma() + white.chromaStride(), 128);
    const auto rgba = disegna(white, 4, 2, 1, 0, 2, 2, false);
    auto pixel = [&](int x, int y) {
        return std::vector<int>(rgba.begin() + (y * 4 + x) * 4, rgba.begin() + (y * 4 + x) * 4 + 4);
    };
    EXPECT_EQ(pixel(0, 0), (std::vector{0, 0, 0, 255}));
    EXPECT_EQ(pixel(1, 1), (std::vector{255, 255, 255, 255}));
    EXPECT_EQ(pixel(3, 1), (std::vector{0, 0, 0, 255}));
}

} // namespace
} // namespace orvanto
