#include "receiver/ui/DisplayLinkController.hpp"

#include "platform/cursorimage/FixedCursorTheme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "receiver/pipeline/FramePresentationGate.hpp"
#include "receiver/pipeline/LatestPixelBufferSlot.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"
#include "receiver/pipeline/PresentationTick.hpp"
#include "receiver/ui/DisplayWindow.hpp"
#include "receiver/ui/VistaOspite.hpp"
#include "support/CapturedLog.hpp"
#include "support/EventLoopWait.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

class DisplayLinkControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& application = XvfbApplication<QApplication>::shared();
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        auto made = GlRenderer::create();
        if (auto* failure = std::get_if<Renderer::Failure>(&made))
            GTEST_SKIP() << "no OpenGL 3.3 or OpenGL ES 3.0 context: " << failure->detail;
        renderer = MetalRenderer::init(GlRenderer::create);
        displays.set({monitor(7, 30)});
        DisplayWindow::Ambiente ambiente;
        ambiente.main = &main;
        ambiente.theme = std::make_shared<FixedCursorTheme>();
        window = DisplayWindow::make(nullptr, renderer->device(), true, QSize(320, 180), ambiente);
        window->mostra();
        ASSERT_TRUE(runEventsUntil([&] { return window->metalLayer().acquire(); }, 10s)) << "on screen";
    }
    void TearDown() override {
        if (window) window->chiudiUscendoDalTuttoSchermo();
    }

    static DisplayInfo monitor(std::uint32_t id, double refreshRate) {
        DisplayInfo made;
        made.id = id;
        made.width = 1920;
        made.height = 1080;
        made.refreshRate = refreshRate;
        return made;
    }

    // Events for `span` of real time.
    void runFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        runEventsUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + 1s);
    }

    CapturedLog log;
    MainQueue main;
    FakeDisplays displays;
    std::unique_ptr<MetalRenderer> renderer;
    std::shared_ptr<DisplayWindow> window;
};

TEST_F(DisplayLinkControllerTest, AMonitorThatIsNotThereGivesNoLink) {
    EXPECT_FALSE(DisplayLinkController::init(
        8, window->vista(), [] {}, displays));
    EXPECT_THAT(log.lines().back(),
                HasSubstr("[DisplayLink] ❌ DisplayLink creation failed (no monitor with displayID=8)"));
    displays.failWith("the X server :99 cannot be reached");
    EXPECT_FALSE(DisplayLinkController::init(
        7, window->vista(), [] {}, displays));
    EXPECT_THAT(log.lines().back(), HasSubstr("(the X server :99 cannot be reached)"));
}

TEST_F(DisplayLinkControllerTest, AnIdleScreenBeatsAtTheMonitorsRateAndNeverSpins) {
    int beats = 0;
    auto link = DisplayLinkController::init(
        7, window->vista(), [&] { ++beats; }, displays);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->refreshRate(), 30);
    EXPECT_THAT(log.lines(),
                Contains(HasSubstr("[DisplayLink] ✅ DisplayLink pronto · displayID=7 · refresh=30Hz")));
    link->start();
    runFor(1000ms);
    EXPECT_GE(beats, 10);
    EXPECT_LE(beats, 32) << "paced at 30 Hz";

    link->stop();
    const int stopped = beats;
    runFor(200ms);
    EXPECT_EQ(beats, stopped);
    EXPECT_THAT(log.lines(), Contains(HasSubstr("[DisplayLink] ⏹  DisplayLink stopped")));
    link->start();
    runFor(200ms);
    EXPECT_GT(beats, stopped) << "started again";
}

TEST_F(DisplayLinkControllerTest, ATickMayLetTheLinkGo) {
    std::unique_ptr<DisplayLinkController> link;
    int beats = 0;
    link = DisplayLinkController::init(
        7, window->vista(),
        [&] {
            ++beats;
            link.reset();
        },
        displays);
    link->start();
    runFor(300ms);
    EXPECT_EQ(beats, 1);
    EXPECT_FALSE(link);
}

TEST_F(DisplayLinkControllerTest, ABeatThatPresentedWaitsForTheFrameSwap) {
    std::vector<std::string> order;
    // The window goes on the event loop after the test: its last swaps must not reach `order`.
    QObject listening;
    QObject::connect(&window->vista(), &VistaOspite::scambiato, &listening, [&] { order.push_back("swap"); });
    auto picture = std::make_shared<PixelBuffer>(320, 180);
    auto link = DisplayLinkController::init(
        7, window->vista(),
        [&] {
            order.push_back("beat");
            renderer->render(picture, window->metalLayer());
        },
        displays);
    // Ten frames, however long a loaded machine takes to draw them, and
    // never more than the 30 Hz monitor shows in that time.
    const auto start = std::chrono::steady_clock::now();
    link->start();
    EXPECT_TRUE(runEventsUntil([&] { return renderer->totalFramesRendered() >= 10; }, 20s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    link.reset();
    const auto frames = renderer->totalFramesRendered();
    EXPECT_GE(frames, 10);
    EXPECT_LE(static_cast<double>(frames), seconds * 30 + 2) << "never faster than the monitor";
    // Every beat after the first follows the swap of the frame before it.
    int beatsWithoutSwap = 0;
    for (std::size_t i = 1; i < order.size(); ++i)
        if (order[i] == "beat" && order[i - 1] == "beat") ++beatsWithoutSwap;
    EXPECT_EQ(beatsWithoutSwap, 0);
    EXPECT_EQ(renderer->totalDropsNoDrawable(), 0);
}

// A picture stored by the decoder's thread is drawn as soon as the display
// can take it, not at the next refresh: on a 1 Hz monitor each of three
// pictures, the second stored while the first one's swap is awaited, is on
// screen well within the second. A wake once the link is gone does nothing.
TEST_F(DisplayLinkControllerTest, ANewPictureWaitsForNoRefreshPeriod) {
    displays.set({monitor(8, 1)});
    LatestPixelBufferSlot slot;
    FramePresentationGate gate;
    int beats = 0;
    auto link = DisplayLinkController::init(
        8, window->vista(),
        [&] {
            ++beats;
            presentationTick(slot, gate, *renderer, window->metalLayer(), Clock::steady());
        },
        displays);
    ASSERT_TRUE(link);
    const auto wake = link->sveglia();
    // Well short of the monitor's second, with room for a loaded machine.
    const auto soon = 700ms;
    link->start();
    ASSERT_TRUE(runEventsUntil([&] { return beats >= 1; }, 5s));

    int swaps = 0;
    QObject listening;
    QObject::connect(&window->vista(), &VistaOspite::scambiato, &listening, [&] { ++swaps; });
    const auto store = [&] {
        std::thread decoder([&] {
            slot.store(std::make_shared<PixelBuffer>(320, 180));
            wake();
        });
        decoder.join();
    };
    auto stored = std::chrono::steady_clock::now();
    store();
    ASSERT_TRUE(runEventsUntil([&] { return renderer->totalFramesRendered() >= 1; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - stored, soon) << "drawn at the next refresh";

    // Before the first picture's swap is seen.
    stored = std::chrono::steady_clock::now();
    store();
    ASSERT_TRUE(runEventsUntil([&] { return renderer->totalFramesRendered() >= 2; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - stored, soon) << "drawn at the next refresh";
    EXPECT_GE(swaps, 1);

    stored = std::chrono::steady_clock::now();
    store();
    ASSERT_TRUE(runEventsUntil([&] { return renderer->totalFramesRendered() >= 3; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - stored, soon) << "drawn at the next refresh";

    link.reset();
    const int before = beats;
    store();
    runFor(200ms);
    EXPECT_EQ(beats, before);
}

TEST_F(DisplayLinkControllerTest, AHiddenWindowHasNoDrawableAndTheBeatGoesOn) {
    int beats = 0;
    auto picture = std::make_shared<PixelBuffer>(320, 180);
    auto link = DisplayLinkController::init(
        7, window->vista(),
        [&] {
            ++beats;
            renderer->render(picture, window->metalLayer());
        },
        displays);
    window->hide();
    link->start();
    runFor(500ms);
    EXPECT_GE(beats, 5);
    EXPECT_EQ(renderer->totalDropsNoDrawable(), beats);
}

} // namespace
} // namespace orvanto
