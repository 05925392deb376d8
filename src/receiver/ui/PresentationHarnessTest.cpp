// The receiver engine's use of the presentation, as far as the display
// window, the display link, the renderer and the pointer rely on it: made
// in the engine's order, taken to full screen 0.1 s after showing, stopped
// in the engine's order, on a real X server with a window manager.

#include "platform/cursorimage/FixedCursorTheme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/renderer/gl/GlRenderer.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "receiver/pipeline/CursorOverlay.hpp"
#include "receiver/pipeline/FramePresentationGate.hpp"
#include "receiver/pipeline/LatestPixelBufferSlot.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"
#include "receiver/pipeline/PresentationTick.hpp"
#include "receiver/ui/DisplayLinkController.hpp"
#include "receiver/ui/DisplayWindow.hpp"
#include "receiver/ui/VistaOspite.hpp"
#include "support/CapturedLog.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// What the X server shows at (x, y) of the screen: 0xRRGGBB.
std::uint32_t onScreen(const std::string& display, int x, int y) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* image = xcb_get_image_reply(connection,
                                      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root,
                                                    static_cast<std::int16_t>(x),
                                                    static_cast<std::int16_t>(y), 1, 1, ~0u),
                                      nullptr);
    std::uint32_t pixel = 0xFFFFFFFF;
    if (image && xcb_get_image_data_length(image) >= 4)
        pixel = *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image)) & 0xFFFFFF;
    std::free(image);
    xcb_disconnect(connection);
    return pixel;
}

// Left half pure BT.709 red, right half blue (video range).
std::shared_ptr<const PixelBuffer> halves() {
    auto made = std::make_shared<PixelBuffer>(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            const bool left = x < 960;
            made->luma()[y * made->lumaStride() + x] = left ? 63 : 32;
            if (x % 2 == 0 && y % 2 == 0) {
                std::uint8_t* chroma = made->chroma() + (y / 2) * made->chromaStride() + x;
                chroma[0] = left ? 102 : 240;
                chroma[1] = left ? 240 : 118;
            }
        }
    }
    return made;
}

bool near(std::uint32_t got, std::uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 2) return false;
    return true;
}

class PresentationHarnessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& application = XvfbApplication<QApplication>::shared();
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        manager = std::make_unique<TestWindowManager>(display);
        if (!manager->running()) GTEST_SKIP() << "no window manager: " << manager->failure();
        auto probe = GlRenderer::create();
        if (auto* failure = std::get_if<Renderer::Failure>(&probe))
            GTEST_SKIP() << "no OpenGL 3.3 or OpenGL ES 3.0 context: " << failure->detail;
    }

    // The engine's beat over `window`, started: the newest picture of `slot`
    // drawn as `gate` lets it.
    static std::unique_ptr<DisplayLinkController> beat(DisplayWindow& window, LatestPixelBufferSlot& slot,
                                                      FramePresentationGate& gate, MetalRenderer& renderer) {
        auto link = DisplayLinkController::init(
            window.displayID(), window.vista(),
            [&] { presentationTick(slot, gate, renderer, window.metalLayer(), Clock::steady()); }, *Displays::x11());
        if (link) link->start();
        return link;
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit, &main);
    }

    CapturedLog log;
    MainQueue main;
    std::string display;
    std::unique_ptr<TestWindowManager> manager;
};

TEST_F(PresentationHarnessTest, StartShowsTheNewestPictureFullScreenAndStopLeavesFullScreenBeforeClosing) {
    LatestPixelBufferSlot slot;
    FramePresentationGate gate;

    // Pipeline start: the renderer first, then the window for its device.
    auto renderer = MetalRenderer::init(GlRenderer::create);
    ASSERT_TRUE(renderer);
    auto theme = std::make_shared<FixedCursorTheme>();
    CursorPixels arrow{0, 8, 8, 0, 0, std::vector<std::uint32_t>(64, 0xFF00FF00)};
    theme->add("left_ptr", arrow);
    DisplayWindow::Ambiente ambiente;
    ambiente.main = &main;
    ambiente.theme = theme;
    auto window = DisplayWindow::make(QGuiApplication::primaryScreen(), renderer->device(), false,
                                      QSize(1024, 576), ambiente);
    window->vista().suRiallineamento = [&gate] { gate.invalidate(); };
    ASSERT_TRUE(window->cursorOverlay());
    window->cursorOverlay()->suCambio = [&gate] { gate.invalidate(); };

    auto link = beat(*window, slot, gate, *renderer);
    ASSERT_TRUE(link);

    // Shown, then full screen 0.1 s later once no other window is closing.
    window->mostra();
    main.asyncAfter(100ms, [&] {
        DisplayWindowCore::whenClosingDone([&] {
            if (!window->visibile()) return;
            window->alternaTuttoSchermo();
            gate.invalidate();
        });
    });
    ASSERT_TRUE(until([&] { return window->inTuttoSchermo(); }));

    // The decoder stores pictures; the newest reaches the screen.
    slot.store(std::make_shared<PixelBuffer>(1920, 1080));
    slot.store(halves());
    ASSERT_TRUE(until([&] {
        return near(onScreen(display, 480, 540), 0xFF0000) && near(onScreen(display, 1440, 540), 0x0000FF);
    })) << std::hex
        << onScreen(display, 480, 540) << " " << onScreen(display, 1440, 540);
    const auto frames = renderer->totalFramesRendered();

    // The pointer moves over an unchanged picture.
    window->cursorOverlay()->update(CursorPacket{300, 200, 1920, 1080, 1, CursorType::arrow, true});
    ASSERT_TRUE(until([&] { return near(onScreen(display, 302, 202), 0x00FF00); }));
    EXPECT_EQ(renderer->totalFramesRendered(), frames);
    EXPECT_GE(renderer->totalRidisegniPuntatore(), 1);

    // Idle: the frame stays, never blank.
    const auto end = std::chrono::steady_clock::now() + 300ms;
    until([&] { return std::chrono::steady_clock::now() >= end; });
    EXPECT_TRUE(near(onScreen(display, 480, 540), 0xFF0000));

    // Pipeline stop, in the engine's order.
    slot.clear();
    gate.reset();
    link->stop();
    link.reset();
    if (window->inTuttoSchermo()) gate.invalidate();
    window->chiudiUscendoDalTuttoSchermo();
    std::vector<std::string> ran;
    DisplayWindowCore::whenClosingDone([&] {
        ran.push_back(window->isVisible() ? "open" : "closed");
        ran.push_back(window->inTuttoSchermo() ? "full screen" : "left full screen");
    });
    ASSERT_TRUE(until([&] { return !ran.empty(); }, 3s));
    EXPECT_EQ(ran, (std::vector<std::string>{"closed", "left full screen"}));
}

// Frames go straight to the screen while nothing shows over the picture; a
// widget shown over it (the disconnect cover, the HUD) is composed with the
// picture, which stays on screen, and once it goes the frames go straight
// again.
TEST_F(PresentationHarnessTest, AWidgetOverThePictureIsComposedWithItAndFramesGoStraightAgainAfter) {
    LatestPixelBufferSlot slot;
    FramePresentationGate gate;
    auto renderer = MetalRenderer::init(GlRenderer::create);
    ASSERT_TRUE(renderer);
    DisplayWindow::Ambiente ambiente;
    ambiente.main = &main;
    ambiente.theme = std::make_shared<FixedCursorTheme>();
    auto window = DisplayWindow::make(QGuiApplication::primaryScreen(), renderer->device(), false,
                                      QSize(1024, 576), ambiente);
    window->vista().suRiallineamento = [&gate] { gate.invalidate(); };
    auto link = beat(*window, slot, gate, *renderer);
    ASSERT_TRUE(link);
    window->mostra();
    window->alternaTuttoSchermo();
    ASSERT_TRUE(until([&] { return window->inTuttoSchermo(); }));
    slot.store(halves());
    const auto shown = [&] {
        return near(onScreen(display, 480, 540), 0xFF0000) && near(onScreen(display, 1440, 540), 0x0000FF);
    };
    ASSERT_TRUE(until(shown));
    // The first picture is composed under the waiting text, which it replaces; the next go straight.
    EXPECT_TRUE(until([&] { return window->vista().suVetro(); }));

    // A green square in the top left corner, over the picture.
    auto* over = new QWidget(window.get());
    QPalette green = over->palette();
    green.setColor(QPalette::Window, Qt::green);
    over->setPalette(green);
    over->setAutoFillBackground(true);
    over->setGeometry(0, 0, 100, 100);
    over->show();
    ASSERT_TRUE(until([&] { return !window->vista().suVetro(); }));
    EXPECT_TRUE(until([&] { return shown() && near(onScreen(display, 50, 50), 0x00FF00); }))
        << std::hex << onScreen(display, 480, 540) << " " << onScreen(display, 50, 50);
    // A new picture while the widget shows is composed with it too.
    const auto frames = renderer->totalFramesRendered();
    slot.store(halves());
    EXPECT_TRUE(until([&] { return renderer->totalFramesRendered() > frames; }));
    EXPECT_TRUE(until([&] { return shown() && near(onScreen(display, 50, 50), 0x00FF00); }));

    over->hide();
    ASSERT_TRUE(until([&] { return window->vista().suVetro(); }));
    EXPECT_TRUE(until([&] { return shown() && near(onScreen(display, 50, 50), 0xFF0000); }))
        << std::hex << onScreen(display, 480, 540) << " " << onScreen(display, 50, 50);

    link->stop();
    link.reset();
    window->chiudiUscendoDalTuttoSchermo();
    bool closed = false;
    DisplayWindowCore::whenClosingDone([&] { closed = true; });
    ASSERT_TRUE(until([&] { return closed; }, 3s));
}

} // namespace
} // namespace orvanto
