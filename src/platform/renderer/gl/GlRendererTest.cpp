#include "platform/renderer/gl/GlRenderer.hpp"

#include "platform/renderer/VideoShaderReference.hpp"
#include "platform/renderer/gl/GlOffscreenSurface.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "support/XvfbApplication.hpp"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <variant>

namespace orvanto {
namespace {

using Pipeline = Renderer::Pipeline;

struct Yuv {
    int y, cb, cr;
};

// A picture whose every 2×2 block has the colour `at` gives its top-left pixel.
std::shared_ptr<PixelBuffer> picture(int width, int height, const std::function<Yuv(int x, int y)>& at) {
    auto made = std::make_shared<PixelBuffer>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Yuv colour = at(x, y);
            made->luma()[y * made->lumaStride() + x] = static_cast<std::uint8_t>(colour.y);
            if (x % 2 == 0 && y % 2 == 0) {
                std::uint8_t* chroma = made->chroma() + (y / 2) * made->chromaStride() + x;
                chroma[0] = static_cast<std::uint8_t>(colour.cb);
                chroma[1] = static_cast<std::uint8_t>(colour.cr);
            }
        }
    }
    return made;
}

// 75 % colour bars (BT.709), then black and white, then luma outside the
// video range (10 and 245), 16 rows each.
std::shared_ptr<PixelBuffer> testCard() {
    static const Yuv bars[] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                               {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
    return picture(256, 64, [](int x, int y) -> Yuv {
        if (y < 16) return bars[x / 32];
        if (y < 32) return x < 128 ? Yuv{16, 128, 128} : Yuv{235, 128, 128};
        if (y < 48) return x < 128 ? Yuv{10, 128, 128} : Yuv{245, 128, 128};
        return {100 + x / 4, 90 + y, 170 - x / 8};
    });
}

// The largest difference of any channel, in levels of 8 bits, and where.
struct Difference {
    int levels = 0;
    int x = -1, y = -1;
};
Difference compare(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, int width,
                   const std::function<bool(int x, int y)>& counts = {}) {
    Difference worst;
    for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
        const int x = static_cast<int>(i / 4 % width);
        const int y = static_cast<int>(i / 4 / width);
        if (counts && !counts(x, y)) continue;
        const int d = std::abs(got[i] - want[i]);
        if (d > worst.levels) worst = {d, x, y};
    }
    return worst;
}

class GlRendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& application = XvfbApplication<QGuiApplication>::shared();
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        auto made = GlRenderer::create();
        if (auto* failure = std::get_if<Renderer::Failure>(&made)) {
            if (failure->kind == Renderer::Failure::Kind::noDevice)
                GTEST_SKIP() << "no OpenGL 3.3 or OpenGL ES 3.0 context: " << failure->detail;
            FAIL() << "the programs do not build: " << failure->detail;
        }
        renderer = std::move(std::get<std::unique_ptr<Renderer>>(made));
    }

    // Draws `shown` into a new surface of width × height, whole.
    std::vector<std::uint8_t> drawn(const std::shared_ptr<const PixelBuffer>& shown, int width, int height,
                                    Pipeline pipeline, Renderer::Viewport viewport = {}) {
        surface = std::make_unique<GlOffscreenSurface>(renderer->device(), width, height);
        if (viewport == Renderer::Viewport{}) viewport = {0, 0, double(width), double(height)};
        EXPECT_TRUE(surface->acquire());
        EXPECT_TRUE(renderer->upload(shown));
        EXPECT_TRUE(renderer->draw(*surface, viewport, pipeline));
        return surface->pixels();
    }

    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<GlOffscreenSurface> surface;
};

TEST_F(GlRendererTest, TheDeviceIsNamedAndBothPipelinesBuild) {
    EXPECT_FALSE(renderer->device().name.empty());
    EXPECT_TRUE(renderer->hasSharpPipeline());
}

TEST_F(GlRendererTest, OneToOneEqualsTheReferenceInBothPipelines) {
    const auto card = testCard();
    const auto want = VideoShaderReference::disegna(*card, 256, 64, 0, 0, 256, 64, false);
    for (Pipeline pipeline : {Pipeline::bilinear, Pipeline::sharp}) {
        SCOPED_TRACE(pipeline == Pipeline::sharp ? "sharp" : "bilinear");
        const auto got = drawn(card, 256, 64, pipeline);
        const Difference d = compare(got, want, 256);
        EXPECT_LE(d.levels, 1) << "at (" << d.x << ", " << d.y << ")";
        // The ends of the range and beyond them, exactly.
        auto pixel = [&](int x, int y) {
            return std::vector<int>(got.begin() + (y * 256 + x) * 4, got.begin() + (y * 256 + x) * 4 + 3);
        };
        EXPECT_EQ(pixel(10, 20), (std::vector{0, 0, 0}));
        EXPECT_EQ(pixel(200, 20), (std::vector{255, 255, 255}));
        EXPECT_EQ(pixel(10, 40), (std::vector{0, 0, 0}));
        EXPECT_EQ(pixel(200, 40), (std::vector{255, 255, 255}));
    }
}

TEST_F(GlRendererTest, TwiceTheSizeThroughTheSharpPipelineEqualsTheBicubicReference) {
    const auto ramp = picture(96, 48, [](int x, int y) { return Yuv{30 + 2 * x + y, 100 + x / 2, 150 - y}; });
    const auto got = drawn(ramp, 192, 96, Pipeline::sharp);
    const Difference d =
        compare(got, VideoShaderReference::disegna(*ramp, 192, 96, 0, 0, 192, 96, true), 192);
    EXPECT_LE(d.levels, 1) << "at (" << d.x << ", " << d.y << ")";

    // Flat areas keep their colour at any size and in either pipeline.
    const auto halves = picture(64, 32, [](int x, int) {
        return x < 32 ? Yuv{81, 90, 240} : Yuv{145, 54, 34};
    });
    const auto oneToOne = drawn(halves, 64, 32, Pipeline::bilinear);
    const auto twice = drawn(halves, 128, 64, Pipeline::sharp);
    for (int y : {3, 30, 60}) {
        for (int x : {4, 50, 80, 124}) {
            SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
            const int source = ((y / 2) * 64 + x / 2) * 4;
            const int shown = (y * 128 + x) * 4;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(twice[shown + c], oneToOne[source + c]);
        }
    }
}

TEST_F(GlRendererTest, TheViewportCountsFromTheTopAndTheRestIsBlack) {
    const auto white = picture(32, 16, [](int, int) { return Yuv{235, 128, 128}; });
    const auto got = drawn(white, 64, 64, Pipeline::bilinear, {16, 0, 32, 16});
    auto red = [&](int x, int y) { return got[(y * 64 + x) * 4]; };
    EXPECT_EQ(red(16, 0), 255);
    EXPECT_EQ(red(47, 15), 255);
    EXPECT_EQ(red(15, 0), 0);
    EXPECT_EQ(red(48, 0), 0);
    EXPECT_EQ(red(30, 16), 0);
    EXPECT_EQ(red(30, 63), 0);
    EXPECT_EQ(got[(63 * 64 + 63) * 4 + 3], 255) << "opaque black";
}

TEST_F(GlRendererTest, AnUnchangedPictureIsNotUploadedAgain) {
    auto shown = picture(16, 16, [](int, int) { return Yuv{235, 128, 128}; });
    const auto first = drawn(shown, 16, 16, Pipeline::bilinear);
    // The same picture object with other contents: the textures keep theirs.
    std::fill(shown->luma(), shown->luma() + shown->lumaStride() * 16, 16);
    ASSERT_TRUE(surface->acquire());
    ASSERT_TRUE(renderer->upload(shown));
    ASSERT_TRUE(renderer->draw(*surface, {0, 0, 16, 16}, Pipeline::bilinear));
    EXPECT_EQ(surface->pixels(), first);
    // Another picture is uploaded, in place of the textures of the same size.
    auto copy = std::make_shared<PixelBuffer>(*shown);
    ASSERT_TRUE(renderer->upload(copy));
    ASSERT_TRUE(renderer->draw(*surface, {0, 0, 16, 16}, Pipeline::bilinear));
    EXPECT_EQ(surface->pixels()[0], 0);
}

TEST_F(GlRendererTest, EachSurfaceDrawsWithObjectsOfItsOwnContext) {
    const auto white = picture(8, 8, [](int, int) { return Yuv{235, 128, 128}; });
    auto first = std::make_unique<GlOffscreenSurface>(renderer->device(), 8, 8);
    GlOffscreenSurface second(renderer->device(), 8, 8);
    for (GlOffscreenSurface* target : {first.get(), &second}) {
        ASSERT_TRUE(target->acquire());
        ASSERT_TRUE(renderer->upload(white));
        ASSERT_TRUE(renderer->draw(*target, {0, 0, 8, 8}, Pipeline::bilinear));
        EXPECT_EQ(target->pixels()[0], 255);
        EXPECT_EQ(target->presents, 1);
    }
    // A context that goes takes its objects with it; the others keep drawing.
    first.reset();
    ASSERT_TRUE(second.acquire());
    ASSERT_TRUE(renderer->draw(second, {0, 0, 8, 8}, Pipeline::bilinear));
    EXPECT_EQ(second.pixels()[0], 255);
}

TEST_F(GlRendererTest, ThePointerIsDrawnAboveWithItsHotSpotAtItsPosition) {
    // Red, half transparent in its last column; the hot spot (2, 3) green.
    auto sprite = std::make_shared<CursorPixels>();
    sprite->width = 8;
    sprite->height = 8;
    sprite->argb.assign(64, 0xFFFF0000);
    for (int y = 0; y < 8; ++y)
        sprite->argb[y * 8 + 7] = 0x80800000;
    sprite->argb[3 * 8 + 2] = 0xFF00FF00;

    const auto black = picture(128, 64, [](int, int) { return Yuv{16, 128, 128}; });
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        surface = std::make_unique<GlOffscreenSurface>(renderer->device(), 128, 64, scale);
        SpriteLayer& layer = surface->pointerLayer();
        layer.contents = sprite;
        layer.boundsWidth = 8 / scale;
        layer.boundsHeight = 8 / scale;
        layer.contentsScale = scale;
        layer.anchorX = 2.0 / 8;
        layer.anchorY = 1 - 3.0 / 8;
        layer.positionX = 100 / scale;
        layer.positionY = 40 / scale;
        layer.hidden = false;
        ASSERT_TRUE(surface->acquire());
        ASSERT_TRUE(renderer->upload(black));
        ASSERT_TRUE(renderer->draw(*surface, {0, 0, 128, 64}, Pipeline::bilinear));
        const auto got = surface->pixels();
        int greenX = -1, greenY = -1, reds = 0, halves = 0;
        for (int i = 0; i < 128 * 64; ++i) {
            const std::uint8_t* p = &got[i * 4];
            if (p[1] > 200 && p[0] < 50) greenX = i % 128, greenY = i / 128;
            if (p[0] == 255 && p[1] == 0) ++reds;
            if (p[0] == 128 && p[1] == 0) ++halves;
        }
        // The hot spot's corner is at (100, 40) from the bottom: the pixel
        // right of and below it, 24 rows from the top.
        EXPECT_NEAR(greenX, 100, 1);
        EXPECT_NEAR(greenY, 64 - 40, 1);
        EXPECT_EQ(reds, 8 * 7 - 1);
        EXPECT_EQ(halves, 8) << "half transparent red over black";

        layer.hidden = true;
        ASSERT_TRUE(renderer->draw(*surface, {0, 0, 128, 64}, Pipeline::bilinear));
        const auto hidden = surface->pixels();
        EXPECT_EQ(hidden[(greenY * 128 + greenX) * 4 + 1], 0) << "a hidden pointer is not drawn";
    }
}

// A pointer image larger than a texture may be is left out, and the frame
// with it is still drawn and shown; the pointer held before does not stand in.
TEST_F(GlRendererTest, APointerImageNoTextureCanHoldIsLeftOutAndTheFrameStillShown) {
    auto red = std::make_shared<CursorPixels>();
    red->width = red->height = 8;
    red->argb.assign(64, 0xFFFF0000);
    const auto black = picture(64, 64, [](int, int) { return Yuv{16, 128, 128}; });
    surface = std::make_unique<GlOffscreenSurface>(renderer->device(), 64, 64);
    ASSERT_TRUE(surface->acquire());
    GLint largest = 0;
    QOpenGLContext::currentContext()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GT(largest, 0);
    auto tooWide = std::make_shared<CursorPixels>();
    tooWide->width = static_cast<std::uint16_t>(std::min<GLint>(largest + 1, 65535));
    tooWide->height = 1;
    tooWide->argb.assign(tooWide->width, 0xFF00FF00);
    ASSERT_GT(tooWide->width, largest) << "the largest texture is as wide as any pointer image may be";

    SpriteLayer& layer = surface->pointerLayer();
    layer.contents = red;
    layer.boundsWidth = layer.boundsHeight = 8;
    layer.anchorX = layer.anchorY = 0;
    layer.positionX = layer.positionY = 20;
    layer.hidden = false;
    auto reds = [&] {
        const auto got = surface->pixels();
        int n = 0;
        for (std::size_t i = 0; i < got.size(); i += 4) n += got[i] == 255 && got[i + 1] == 0;
        return n;
    };
    ASSERT_TRUE(renderer->upload(black));
    ASSERT_TRUE(renderer->draw(*surface, {0, 0, 64, 64}, Pipeline::bilinear));
    ASSERT_EQ(reds(), 64);

    layer.contents = tooWide;
    layer.boundsWidth = 64;
    layer.boundsHeight = 64;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        const int presents = surface->presents;
        EXPECT_TRUE(renderer->draw(*surface, {0, 0, 64, 64}, Pipeline::bilinear));
        EXPECT_EQ(surface->presents, presents + 1);
        EXPECT_EQ(reds(), 0);
    }
    layer.contents = red;
    layer.boundsWidth = layer.boundsHeight = 8;
    ASSERT_TRUE(renderer->draw(*surface, {0, 0, 64, 64}, Pipeline::bilinear));
    EXPECT_EQ(reds(), 64) << "the pointer is uploaded again";
}

} // namespace
} // namespace orvanto
