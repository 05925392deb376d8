#include "receiver/pipeline/PresentationTick.hpp"

#include "platform/dispatch/ManualClock.hpp"
#include "platform/renderer/FakeRenderSurface.hpp"
#include "platform/renderer/RecordingRenderer.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "receiver/pipeline/FramePresentationGate.hpp"
#include "receiver/pipeline/LatestPixelBufferSlot.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<const PixelBuffer> picture() {
    return std::make_shared<const PixelBuffer>(64, 36);
}

// The receiver's road from the slot to the screen, ticked by hand at 60 Hz.
class PresentationTickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        renderer = MetalRenderer::init(RecordingRenderer::factoryOf(recording), clock);
        ASSERT_TRUE(renderer);
    }

    // One refresh, then time moves on by one refresh.
    void tick() {
        presentationTick(slot, gate, *renderer, surface, clock);
        clock.advance(refresh);
    }
    void ticks(int count) {
        for (int i = 0; i < count; ++i)
            tick();
    }
    std::size_t draws() const { return recording->draws.size(); }

    static constexpr auto refresh = std::chrono::nanoseconds(16'666'667);
    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 1000s};
    LatestPixelBufferSlot slot;
    FramePresentationGate gate;
    RecordingRenderer* recording = nullptr;
    std::unique_ptr<MetalRenderer> renderer;
    FakeRenderSurface surface{128, 72};
};

TEST_F(PresentationTickTest, OnlyTheNewestOfThePicturesStoredBetweenTwoRefreshesIsDrawn) {
    const auto before = slot.take().generation;
    std::shared_ptr<const PixelBuffer> last;
    for (int i = 0; i < 3; ++i)
        slot.store(last = picture());
    EXPECT_EQ(slot.take().generation, before + 3);
    tick();
    ASSERT_EQ(draws(), 1u);
    EXPECT_EQ(recording->draws[0].picture, last);
    ticks(5);
    EXPECT_EQ(draws(), 1u) << "an unchanged picture waits for the one-second rule";
}

TEST_F(PresentationTickTest, AStillPictureIsDrawnAgainOnceASecond) {
    slot.store(picture());
    tick();
    ticks(150); // 2.5 s
    EXPECT_EQ(draws(), 3u) << "the first draw and two redraws";
    EXPECT_EQ(renderer->totalFramesRendered(), 3);
}

TEST_F(PresentationTickTest, AnInvalidationRedrawsAtTheNextRefresh) {
    slot.store(picture());
    ticks(2);
    gate.invalidate();
    tick();
    EXPECT_EQ(draws(), 2u);
    tick();
    EXPECT_EQ(draws(), 2u);
}

TEST_F(PresentationTickTest, AFailedDrawIsTriedAgainAtTheNextRefresh) {
    slot.store(picture());
    recording->failDraws = 1;
    tick();
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(renderer->totalDropsAltro(), 1);
    tick();
    EXPECT_EQ(draws(), 1u);
    surface.onScreen = false;
    slot.store(picture());
    tick();
    EXPECT_EQ(renderer->totalDropsNoDrawable(), 1);
    surface.onScreen = true;
    tick();
    EXPECT_EQ(draws(), 2u);
}

TEST_F(PresentationTickTest, AfterClearNothingIsDrawnAndAfterResetTheNextPictureIs) {
    slot.store(picture());
    tick();
    slot.clear();
    EXPECT_FALSE(slot.take().picture);
    EXPECT_EQ(slot.take().generation, 0u);
    ticks(90);
    EXPECT_EQ(draws(), 1u);

    // A new run: the gate starts afresh and draws whatever generation comes.
    gate.reset();
    const auto again = picture();
    slot.store(again);
    tick();
    ASSERT_EQ(draws(), 2u);
    EXPECT_EQ(recording->draws.back().picture, again);
}

TEST_F(PresentationTickTest, GenerationsDecideNotPictures) {
    const auto same = picture();
    slot.store(same);
    tick();
    slot.store(same);
    tick();
    EXPECT_EQ(draws(), 2u);
    EXPECT_EQ(recording->uploads, 1) << "the textures already hold it";
}

TEST_F(PresentationTickTest, EveryBeatWithoutANewDrawCountsTowardsTheCadence) {
    // 30 pictures a second on a 60 Hz display: each stays two beats.
    for (int i = 0; i < 12; ++i) {
        slot.store(picture());
        ticks(2);
    }
    EXPECT_EQ(renderer->cadenza(), (std::map<int, std::int64_t>{{2, 11}}));
    // No picture at all: beats still count.
    LatestPixelBufferSlot empty;
    presentationTick(empty, gate, *renderer, surface, clock);
    EXPECT_EQ(draws(), 12u);
}

TEST_F(PresentationTickTest, TheDecoderStoresWhileTheDisplayDraws) {
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        for (int i = 0; i < 2000; ++i)
            slot.store(picture());
        done = true;
    });
    while (!done)
        tick();
    decoder.join();
    tick();
    EXPECT_EQ(recording->draws.back().picture, slot.take().picture);
}

} // namespace
} // namespace orvanto
