#include "platform/cursorimage/FixedCursorTheme.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/renderer/VideoShaderReference.hpp"
#include "platform/renderer/gl/GlOffscreenSurface.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "receiver/pipeline/CursorOverlay.hpp"
#include "receiver/pipeline/FramePresentationGate.hpp"
#include "receiver/pipeline/LatestPixelBufferSlot.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"
#include "receiver/pipeline/PresentationTick.hpp"
#include "support/CapturedLog.hpp"
#include "support/XvfbApplication.hpp"

#include <QGuiApplication>
#include <cmath>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

namespace Reference = VideoShaderReference;

// Luma in gentle waves, so that bicubic and bilinear sampling differ;
// neutral chroma.
std::shared_ptr<PixelBuffer> waves(int width, int height) {
    auto made = std::make_shared<PixelBuffer>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            made->luma()[y * made->lumaStride() + x] =
                static_cast<std::uint8_t>(126 + 90 * std::sin(x * 0.9) * std::cos(y * 0.5));
    std::fill(made->chroma(), made->chroma() + made->chromaStride() * made->chromaHeight(), 128);
    return made;
}

// The largest difference on one row of the drawable between what was drawn
// and what the reference draws into the same viewport.
int rowDifference(const std::vector<std::uint8_t>& drawn, const PixelBuffer& picture, int drawableWidth,
                  int row, int vx, int vy, int vw, int vh, bool sharp) {
    const Reference::Plane luma = Reference::luma(picture);
    int worst = 0;
    for (int x = vx; x < vx + vw; ++x) {
        const double u = (x + 0.5 - vx) / vw;
        const double v = (row + 0.5 - vy) / vh;
        const double y = sharp ? Reference::campionaBicubico(luma, u, v) : Reference::bilinear(luma, u, v);
        const auto colour = Reference::daYUVaRGB(y, 128 / 255.0, 128 / 255.0);
        const int expected = static_cast<int>(std::lround(colour.r * 255));
        worst = std::max(worst,
                         std::abs(drawn[(static_cast<std::size_t>(row) * drawableWidth + x) * 4] - expected));
    }
    return worst;
}

class MetalRendererGlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& application = XvfbApplication<QGuiApplication>::shared();
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        auto probe = GlRenderer::create();
        if (auto* failure = std::get_if<Renderer::Failure>(&probe))
            GTEST_SKIP() << "no OpenGL 3.3 or OpenGL ES 3.0 context: " << failure->detail;
        renderer = MetalRenderer::init(GlRenderer::create, clock);
        ASSERT_TRUE(renderer);
    }

    CapturedLog log;
    ManualClock clock;
    std::unique_ptr<MetalRenderer> renderer;
};

TEST_F(MetalRendererGlTest, A1080pPictureOnARetinaPanelGetsBarsAndTheSharpPipeline) {
    const auto picture = waves(1920, 1080);
    GlOffscreenSurface surface(renderer->device(), 2880, 1800, 2);
    ASSERT_TRUE(renderer->render(picture, surface));
    const auto drawn = surface.pixels();
    auto blackRows = [&](int from, int to) {
        for (int y = from; y <= to; ++y)
            for (int x = 0; x < 2880; x += 7)
                if (drawn[(static_cast<std::size_t>(y) * 2880 + x) * 4] != 0) return false;
        return true;
    };
    EXPECT_TRUE(blackRows(0, 89));
    EXPECT_TRUE(blackRows(1710, 1799));
    int fromBilinear = 0;
    for (int row : {90, 477, 1000, 1709}) {
        SCOPED_TRACE(row);
        EXPECT_LE(rowDifference(drawn, *picture, 2880, row, 0, 90, 2880, 1620, true), 1);
        fromBilinear =
            std::max(fromBilinear, rowDifference(drawn, *picture, 2880, row, 0, 90, 2880, 1620, false));
    }
    EXPECT_GT(fromBilinear, 1) << "not what bilinear sampling gives";
}

TEST_F(MetalRendererGlTest, A16By10PictureOn4KGetsBarsLeftAndRight) {
    const auto picture = waves(1920, 1200);
    GlOffscreenSurface surface(renderer->device(), 3840, 2160);
    ASSERT_TRUE(renderer->render(picture, surface));
    const auto drawn = surface.pixels();
    for (int row : {0, 1080, 2159}) {
        SCOPED_TRACE(row);
        for (int x : {0, 191, 3648, 3839})
            EXPECT_EQ(drawn[(static_cast<std::size_t>(row) * 3840 + x) * 4], 0) << x;
        EXPECT_LE(rowDifference(drawn, *picture, 3840, row, 192, 0, 3456, 2160, true), 1);
    }
}

TEST_F(MetalRendererGlTest, AtItsOwnSizeThePictureIsDrawnTexelForTexel) {
    const auto picture = waves(640, 360);
    GlOffscreenSurface surface(renderer->device(), 640, 360);
    ASSERT_TRUE(renderer->render(picture, surface));
    const auto drawn = surface.pixels();
    for (int row : {0, 100, 359})
        EXPECT_LE(rowDifference(drawn, *picture, 640, row, 0, 0, 640, 360, false), 1);
}

TEST_F(MetalRendererGlTest, ASurfaceOfNoSizeIsASkippedDraw) {
    GlOffscreenSurface surface(renderer->device(), 64, 64);
    surface.setDrawableSize({0, 0});
    EXPECT_FALSE(renderer->render(waves(64, 64), surface));
    EXPECT_EQ(renderer->totalDropsAltro(), 1);
    surface.onScreen = false;
    EXPECT_FALSE(renderer->render(waves(64, 64), surface));
    EXPECT_EQ(renderer->totalDropsNoDrawable(), 1);
}

TEST_F(MetalRendererGlTest, ThePointersHotSpotLandsOnItsPlaceAndAMoveRedrawsTheSamePicture) {
    // A 1920 × 1080 screen in a 960 × 540 point window at scale 1.
    GlOffscreenSurface surface(renderer->device(), 960, 540);
    FixedCursorTheme theme;
    CursorPixels arrow{0, 16, 16, 3, 5, std::vector<std::uint32_t>(256, 0xFFFF0000)};
    arrow.argb[5 * 16 + 3] = 0xFF00FF00;
    theme.add("left_ptr", arrow);
    CursorOverlay overlay(surface, theme, clock);
    LatestPixelBufferSlot slot;
    FramePresentationGate gate;
    overlay.suCambio = [&gate] { gate.invalidate(); };

    auto black = std::make_shared<PixelBuffer>(1920, 1080);
    std::fill(black->luma(), black->luma() + black->lumaStride() * 1080, 16);
    std::fill(black->chroma(), black->chroma() + black->chromaStride() * 540, 128);
    slot.store(black);

    auto greenAt = [&] {
        const auto drawn = surface.pixels();
        for (int i = 0; i < 960 * 540; ++i)
            if (drawn[i * 4 + 1] > 200 && drawn[i * 4] < 50) return QPoint(i % 960, i / 960);
        return QPoint(-1, -1);
    };
    const struct {
        int x, y;
        QPoint pixel;
    } moves[] = {{400, 300, {200, 150}}, {1000, 30, {500, 15}}, {1900, 1060, {950, 530}}};
    std::uint32_t sequence = 0;
    for (const auto& move : moves) {
        SCOPED_TRACE(testing::Message() << "(" << move.x << ", " << move.y << ")");
        overlay.update(CursorPacket{static_cast<std::int16_t>(move.x), static_cast<std::int16_t>(move.y),
                                    1920, 1080, ++sequence, CursorType::arrow, true});
        presentationTick(slot, gate, *renderer, surface, clock);
        const QPoint green = greenAt();
        EXPECT_NEAR(green.x(), move.pixel.x(), 1);
        EXPECT_NEAR(green.y(), move.pixel.y(), 1);
    }
    EXPECT_EQ(renderer->totalFramesRendered(), 1);
    EXPECT_EQ(renderer->totalRidisegniPuntatore(), 2);
    presentationTick(slot, gate, *renderer, surface, clock);
    EXPECT_EQ(surface.presents, 3) << "nothing new to draw";
}

} // namespace
} // namespace orvanto
