#include "receiver/pipeline/MetalRenderer.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/renderer/FakeRenderSurface.hpp"
#include "platform/renderer/RecordingRenderer.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "support/CapturedLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using Pipeline = Renderer::Pipeline;

std::shared_ptr<const PixelBuffer> picture(int width = 64, int height = 36) {
    return std::make_shared<const PixelBuffer>(width, height);
}

class MetalRendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RiepilogoSessione::condiviso().azzera();
        renderer = MetalRenderer::init(RecordingRenderer::factoryOf(recording), clock);
        ASSERT_TRUE(renderer);
    }

    // A picture that stays `beats` beats, then the next one.
    void stays(int beats) {
        ASSERT_TRUE(renderer->render(picture(), surface));
        for (int i = 1; i < beats; ++i)
            renderer->contaBattitoRipetuto();
    }
    std::vector<std::string> linesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

    CapturedLog log;
    ManualClock clock;
    RecordingRenderer* recording = nullptr;
    std::unique_ptr<MetalRenderer> renderer;
    FakeRenderSurface surface{128, 72};
};

TEST(MetalRendererInit, WhatCannotBeMadeIsLoggedAndGivesNoRenderer) {
    CapturedLog log;
    const struct {
        Renderer::Failure failure;
        const char* line;
    } cases[] = {
        {{Renderer::Failure::Kind::noDevice, "no OpenGL 3.3 or OpenGL ES 3.0 context"},
         "[MetalRenderer] ❌ OpenGL context creation failed (no OpenGL 3.3 or OpenGL ES 3.0 context)"},
        {{Renderer::Failure::Kind::pipeline, "0:12(3): error: syntax error"},
         "[MetalRenderer] ❌ Pipeline state setup failed: 0:12(3): error: syntax error"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(MetalRenderer::init([&] { return Renderer::Creation{c.failure}; }));
        EXPECT_THAT(log.lines().back(), HasSubstr(c.line));
    }
    RecordingRenderer* made = nullptr;
    ASSERT_TRUE(MetalRenderer::init(RecordingRenderer::factoryOf(made)));
    EXPECT_THAT(
        log.lines().back(),
        HasSubstr("[MetalRenderer] ✅ MetalRenderer pronto · device=recording · OpenGL 3.3 / NV12 BT.709"));
}

TEST_F(MetalRendererTest, ThePictureIsFittedWithBlackBarsAndScaledSharply) {
    const struct {
        int width, height, drawableWidth, drawableHeight;
        bool sharpAvailable;
        Renderer::Viewport viewport;
        Pipeline pipeline;
    } cases[] = {
        {1920, 1080, 2880, 1800, true, {0, 90, 2880, 1620}, Pipeline::sharp},
        {1920, 1200, 3840, 2160, true, {192, 0, 3456, 2160}, Pipeline::sharp},
        {1920, 1080, 1920, 1080, true, {0, 0, 1920, 1080}, Pipeline::bilinear},
        // Within half a pixel of its own size: still 1:1.
        {1920, 1080, 1920, 1081, true, {0, 0.5, 1920, 1080}, Pipeline::bilinear},
        {1280, 720, 1920, 1080, false, {0, 0, 1920, 1080}, Pipeline::bilinear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "×" << c.height << " into " << c.drawableWidth << "×" << c.drawableHeight);
        recording->sharp = c.sharpAvailable;
        FakeRenderSurface target(c.drawableWidth, c.drawableHeight);
        ASSERT_TRUE(renderer->render(picture(c.width, c.height), target));
        EXPECT_EQ(recording->draws.back().viewport, c.viewport);
        EXPECT_EQ(recording->draws.back().pipeline, c.pipeline);
        EXPECT_EQ(target.presents, 1);
    }
}

TEST_F(MetalRendererTest, EverySkippedDrawIsCountedWhereItBelongs) {
    EXPECT_FALSE(renderer->render(nullptr, surface));
    EXPECT_EQ(renderer->totalDropsNoBuffer(), 1);

    surface.onScreen = false;
    EXPECT_FALSE(renderer->render(picture(), surface));
    EXPECT_EQ(renderer->totalDropsNoDrawable(), 1);
    surface.onScreen = true;

    FakeRenderSurface notYetShown(0, 0);
    EXPECT_FALSE(renderer->render(picture(), notYetShown));
    recording->failUploads = 1;
    EXPECT_FALSE(renderer->render(picture(), surface));
    recording->failDraws = 1;
    EXPECT_FALSE(renderer->render(picture(), surface));
    EXPECT_EQ(renderer->totalDropsAltro(), 3);
    EXPECT_EQ(renderer->totalFramesRendered(), 0);
    EXPECT_TRUE(recording->draws.empty());
}

TEST_F(MetalRendererTest, TheCadenceCountsHowLongEachPictureStayed) {
    stays(3);
    EXPECT_TRUE(renderer->cadenza().empty()) << "the first draw records nothing";
    stays(2);
    stays(2);
    EXPECT_EQ(renderer->cadenza(), (std::map<int, std::int64_t>{{3, 1}, {2, 1}}));
}

TEST_F(MetalRendererTest, TheCadenceLineSetsAsideResumptionsAfterAStillScreen) {
    // 19 pictures in the histogram: no cadence line yet.
    for (int i = 0; i < 19; ++i)
        stays(2);
    clock.advance(1s);
    stays(40);
    EXPECT_EQ(linesWith("🎬").size(), 0u);
    EXPECT_EQ(
        linesWith("🎨 render: 20.0 fps · totale=20 · dropNoBuf=0 dropNoDraw=0 dropAltro=0 (0 drops totali)")
            .size(),
        1u);

    // 19 at two beats, one of 40 after a still screen, then 4 at three.
    for (int i = 0; i < 4; ++i)
        stays(3);
    clock.advance(1s);
    stays(2);
    EXPECT_THAT(
        log.lines(),
        Contains(HasSubstr("[MetalRenderer] 🎬 cadenza nel movimento: 83% a 2 battiti — un po' irregolare  "
                           "[2×19 3×4] · 1 riprese dopo schermo fermo")));
}

TEST_F(MetalRendererTest, TheCadenceLineJudgesTheRhythm) {
    for (int i = 0; i < 31; ++i)
        stays(2);
    for (int i = 0; i < 2; ++i)
        stays(1);
    clock.advance(1s);
    stays(2);
    EXPECT_THAT(log.lines(),
                Contains(HasSubstr("🎬 cadenza nel movimento: 94% a 2 battiti — regolare  [2×31 1×2]")));
    for (int i = 0; i < 40; ++i)
        stays(i % 3 + 1);
    clock.advance(1s);
    stays(1);
    EXPECT_THAT(log.lines().back(), HasSubstr("— IRREGOLARE  ["));
}

TEST_F(MetalRendererTest, TheTrueBeatIsMeasuredPerWindow) {
    for (int i = 0; i < 120; ++i)
        renderer->contaBattito();
    clock.advance(2s);
    stays(1);
    EXPECT_EQ(
        linesWith("🖥 battito vero del pannello: 60 Hz (nominale dichiarato dal display link: vedi avvio)")
            .size(),
        1u);
}

// A still screen, redrawn once a second, or a steady stream says nothing
// new; a rate that moved, or a draw that failed, does.
TEST_F(MetalRendererTest, TheRenderLinesComeWithNewsOnly) {
    for (int second = 0; second < 5; ++second) {
        for (int beat = 0; beat < 60; ++beat) renderer->contaBattito();
        clock.advance(1s);
        stays(60);
    }
    EXPECT_EQ(linesWith("🎨 render: ").size(), 1u);
    EXPECT_EQ(linesWith("🖥 battito vero del pannello: ").size(), 1u);

    for (int beat = 0; beat < 60; ++beat) renderer->contaBattito();
    for (int i = 0; i < 29; ++i) stays(2);
    clock.advance(1s);
    stays(2);
    EXPECT_EQ(linesWith("🎨 render: 30.0 fps").size(), 1u);

    recording->failDraws = 1;
    EXPECT_FALSE(renderer->render(picture(), surface));
    for (int beat = 0; beat < 60; ++beat) renderer->contaBattito();
    for (int i = 0; i < 29; ++i) stays(2);
    clock.advance(1s);
    stays(2);
    EXPECT_EQ(linesWith("🎨 render: ").size(), 3u);
    EXPECT_EQ(linesWith("dropAltro=1 (1 drops totali)").size(), 1u);
}

TEST_F(MetalRendererTest, OneSummaryWarningOnceDropsGrowByMoreThan120) {
    auto warnings = [] {
        const auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
        auto found = avvisi.find("KZ-4002");
        return found == avvisi.end() ? 0 : found->second.quante;
    };
    for (int i = 0; i < 120; ++i)
        renderer->render(nullptr, surface);
    clock.advance(1s);
    stays(1);
    EXPECT_EQ(warnings(), 0) << "120 drops";

    renderer->render(nullptr, surface);
    clock.advance(1s);
    stays(1);
    EXPECT_EQ(warnings(), 1) << "121 drops";
    EXPECT_EQ(RiepilogoSessione::condiviso().istantanea().avvisi.at("KZ-4002").ultimoDettaglio,
              "nessuna superficie di disegno ×0, nessun fotogramma ×121, altro ×0");

    for (int i = 0; i < 120; ++i)
        renderer->render(nullptr, surface);
    clock.advance(1s);
    stays(1);
    EXPECT_EQ(warnings(), 1) << "120 more since the warning";
}

// The surface is told which picture it shows for the first time, so that
// it stamps it drawn: a session's first frame on the wire is number 0.
TEST_F(MetalRendererTest, ThePictureShownForTheFirstTimeIsNamedNumberZeroToo) {
    const auto primo = picture();
    primo->numera(0);
    ASSERT_TRUE(renderer->render(primo, surface));
    EXPECT_EQ(surface.fotogrammaNuovo(), std::optional<std::uint32_t>(0));
    ASSERT_TRUE(renderer->render(primo, surface));
    EXPECT_EQ(surface.fotogrammaNuovo(), std::nullopt) << "the same picture again is nothing new";
    const auto secondo = picture();
    secondo->numera(1);
    ASSERT_TRUE(renderer->render(secondo, surface));
    EXPECT_EQ(surface.fotogrammaNuovo(), std::optional<std::uint32_t>(1));
}

TEST_F(MetalRendererTest, APointerMoveRedrawsWithoutCountingAFrameOrUploadingAgain) {
    const auto still = picture();
    ASSERT_TRUE(renderer->render(still, surface));
    surface.pointerLayer().hidden = false;
    surface.pointerLayer().positionX = 10;
    ASSERT_TRUE(renderer->render(still, surface));
    surface.pointerLayer().positionX = 20;
    ASSERT_TRUE(renderer->render(still, surface));
    EXPECT_EQ(recording->draws.size(), 3u);
    EXPECT_EQ(recording->draws.back().pointer.positionX, 20);
    EXPECT_EQ(recording->uploads, 1);
    EXPECT_EQ(renderer->totalFramesRendered(), 1);
    EXPECT_EQ(renderer->totalRidisegniPuntatore(), 2);

    // The picture stayed three beats; the redraw of the one-second rule counts.
    ASSERT_TRUE(renderer->render(still, surface));
    EXPECT_EQ(renderer->cadenza(), (std::map<int, std::int64_t>{{3, 1}}));
    EXPECT_EQ(renderer->totalFramesRendered(), 2);
}

} // namespace
} // namespace orvanto
