// The capture on real X servers: Xvfb, and the second monitor of Xorg with
// the dummy driver, as the virtual display appears. A client paints a
// moving picture that carries its frame number; what the capture delivers,
// encoded and decoded again, must show the frame that was painted.

#include "sender/ScreenCapture.hpp"
#include "sender/SvegliaSchermo.hpp"
#include "sender/VideoEncoder.hpp"

#include "platform/capture/TestPainter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/video/TestDecoder.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Settings from the environment alone, in a folder of this process's own.
class ScreenCaptureX11 : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        for (const char* v : {"ORVANTO_INCLUDE_IDLE", "ORVANTO_MAX_W", "ORVANTO_MAX_H", "ORVANTO_CODEC"})
            ::unsetenv(v);
        Defaults::standard().remove("mittente.accettaFotogrammiIdentici");
    }
};

// One capture of one monitor on the main queue of the test's thread.
class Session {
public:
    Session(const std::string& server, std::uint32_t displayID, bool encode) {
        capture = ScreenCapture::create(
            {Displays::x11(server), X11Capture::factory(server), &main, &Clock::steady()});
        std::optional<ScreenCaptureError> error;
        bool started = false;
        capture->start(displayID, 30,
                       [this, encode](const SampleBuffer& sample) {
                           ++frames;
                           {
                               std::lock_guard lock(mutex);
                               newest = sample.image;
                           }
                           if (encode) encoder()->encode(sample);
                       },
                       [&](auto e) {
                           error = e;
                           started = true;
                       });
        main.runUntil([&] { return started; }, 10s);
        ok = started && !error;
        if (error) failure = error->description();
    }

    ~Session() {
        bool stopped = false;
        capture->stop([&] { stopped = true; });
        main.runUntil([&] { return stopped; }, 10s);
        capture.reset();
        if (encoder_) encoder_->stop();
    }

    std::shared_ptr<VideoEncoder> encoder() {
        std::call_once(encoderMade_, [this] {
            auto picture = newest;
            encoder_ = VideoEncoder::create(picture->width(), picture->height());
            encoder_->createSession({20'000'000, 30'000'000, 30, 30, "test"},
                                    [this](std::span<const std::uint8_t> bytes, bool) {
                                        std::lock_guard lock(mutex);
                                        encoded.emplace_back(bytes.begin(), bytes.end());
                                    });
        });
        return encoder_;
    }

    // Samples dropped as unchanged since the last call.
    std::int64_t unchanged() {
        std::promise<std::int64_t> value;
        capture->leggiCampioni([&](std::int64_t) { value.set_value(capture->senzaNovitaDallUltimaLettura()); });
        return value.get_future().get();
    }

    std::shared_ptr<const PixelBuffer> newestPicture() {
        std::lock_guard lock(mutex);
        return newest;
    }

    void wait(std::chrono::milliseconds time) {
        main.runUntil([] { return false; }, time);
    }

    MainQueue main;
    std::shared_ptr<ScreenCapture> capture;
    bool ok = false;
    std::string failure;
    std::atomic<int> frames{0};
    std::mutex mutex;
    std::shared_ptr<const PixelBuffer> newest;
    std::vector<std::vector<std::uint8_t>> encoded;

private:
    std::once_flag encoderMade_;
    std::shared_ptr<VideoEncoder> encoder_;
};

std::optional<int> frameNumberOf(const TestDecoder::Picture& picture) {
    PixelBuffer luma(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.y.data() + static_cast<std::size_t>(y) * picture.width, picture.width,
                    luma.luma() + y * luma.lumaStride());
    return TestPainter::frameNumber(luma);
}

// Paints frames 0, 1, 2... while the capture runs, then decodes everything
// that was encoded and checks each picture against the frame it shows.
void paintCaptureEncodeDecode(const std::string& server, const DisplayInfo& display) {
    TestPainter painter(server, display.x, display.y, display.width, display.height);
    painter.warpPointer(display.x + display.width - 1, display.y + display.height - 1);
    painter.paint(0);
    Session session(server, display.id, true);
    ASSERT_TRUE(session.ok) << session.failure;
    for (int n = 1; n <= 20; ++n) {
        painter.paint(n);
        session.wait(60ms);
    }
    session.wait(300ms);
    std::vector<std::vector<std::uint8_t>> encoded;
    {
        std::lock_guard lock(session.mutex);
        encoded = session.encoded;
    }
    ASSERT_FALSE(encoded.empty());
    TestDecoder decoder(VideoCodec::h264);
    int checked = 0;
    for (const auto& unit : encoded) {
        for (const auto& picture : decoder.decode(unit)) {
            EXPECT_EQ(picture.width, display.width);
            EXPECT_EQ(picture.height, display.height);
            auto n = frameNumberOf(picture);
            if (!n) continue;
            double psnr = TestDecoder::psnr(TestPainter::reference(*n, display.width, display.height), picture);
            EXPECT_GE(psnr, 35.0) << "frame " << *n;
            ++checked;
        }
    }
    EXPECT_GE(checked, 5);
}

TEST_F(ScreenCaptureX11, XvfbPicturesSurviveCaptureEncodeAndDecode) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    paintCaptureEncodeDecode(server.name(), Displays::x11(server.name())->list().at(0));
}

TEST_F(ScreenCaptureX11, SecondMonitorOfTheDummyDriverSurvivesCaptureEncodeAndDecode) {
    TestXServer server(TestXServer::Kind::dummy);
    if (!server.running()) GTEST_SKIP() << server.failure();
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 360, "--right-of", "DUMMY0"));
    auto second = Displays::x11(server.name())->list().at(1);
    ASSERT_EQ(second.x, 1024);
    paintCaptureEncodeDecode(server.name(), second);
}

TEST_F(ScreenCaptureX11, AStillScreenIsCountedIdleAndNotPassedOnUnlessIdleIsIncluded) {
    TestXServer server(TestXServer::Kind::xvfb, "320x240x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    auto display = Displays::x11(server.name())->list().at(0);
    TestPainter painter(server.name(), 0, 0, display.width, display.height);
    painter.paint(1);
    Session session(server.name(), display.id, false);
    ASSERT_TRUE(session.ok) << session.failure;
    // The first picture is complete; a slow machine may take its time.
    ASSERT_TRUE(session.main.runUntil([&] { return session.frames > 0; }, 10s));
    session.wait(300ms);
    int before = session.frames;
    session.unchanged();
    session.wait(2000ms);
    EXPECT_EQ(session.frames, before);
    EXPECT_GE(session.unchanged(), 30);

    // Through the stored setting: the capture thread reads it while the
    // environment may not change under a running thread.
    Defaults::standard().set("mittente.accettaFotogrammiIdentici", true);
    session.wait(500ms);
    EXPECT_GE(session.frames, before + 8);
}

// The pointer is in the picture exactly when the cursor overlay is off; the
// overlay switch is read once per process, and each test runs in its own.
void pointerNearCentre(bool overlay, bool expectedInPicture) {
    ::setenv("ORVANTO_CURSOR_OVERLAY", overlay ? "1" : "0", 1);
    TestXServer server(TestXServer::Kind::xvfb, "320x240x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    auto display = Displays::x11(server.name())->list().at(0);
    TestPainter painter(server.name(), 0, 0, display.width, display.height);
    painter.paint(2);
    painter.warpPointer(160, 120);
    Session session(server.name(), display.id, false);
    ASSERT_TRUE(session.ok) << session.failure;
    ASSERT_TRUE(session.main.runUntil([&] { return session.frames > 0; }, 5s));
    auto picture = session.newestPicture();
    auto reference = TestPainter::reference(2, display.width, display.height);
    int largest = 0;
    for (int y = 110; y < 150; ++y)
        for (int x = 150; x < 190; ++x)
            largest = std::max(largest, std::abs(picture->luma()[y * picture->lumaStride() + x] -
                                                 reference.luma()[y * reference.lumaStride() + x]));
    if (expectedInPicture) EXPECT_GT(largest, 40);
    else EXPECT_LE(largest, 3);
}

TEST_F(ScreenCaptureX11, WithTheOverlayOffThePointerIsInThePicture) { pointerNearCentre(false, true); }
TEST_F(ScreenCaptureX11, WithTheOverlayOnThePointerIsNotInThePicture) { pointerNearCentre(true, false); }

// A still monitor under a moving pointer: with the wake it keeps delivering
// complete pictures, without it only idle samples.
void stillMonitorUnderAMovingPointer(bool wake) {
    ::setenv("ORVANTO_CURSOR_OVERLAY", "1", 1);
    TestXServer server(TestXServer::Kind::dummy);
    if (!server.running()) GTEST_SKIP() << server.failure();
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 360, "--right-of", "DUMMY0"));
    auto displays = Displays::x11(server.name());
    auto second = displays->list().at(1);
    TestPainter painter(server.name(), second.x, second.y, second.width, second.height);
    painter.paint(3);
    Session session(server.name(), second.id, false);
    ASSERT_TRUE(session.ok) << session.failure;
    std::optional<SvegliaSchermo> sveglia;
    if (wake)
        sveglia.emplace(second.id, 30, [] { return SvegliaSchermo::secondi(Clock::steady()); },
                        SvegliaSchermo::Ambiente{displays, &session.main, &Clock::steady()});
    session.wait(300ms);
    int before = session.frames;
    session.unchanged();
    std::atomic<bool> moving{true};
    std::thread mover([&] {
        TestPainter hand(server.name(), 0, 0, 1, 1);
        for (int i = 0; moving; ++i) {
            hand.warpPointer(second.x + 100 + i % 300, second.y + 100 + i % 150);
            std::this_thread::sleep_for(10ms);
        }
    });
    session.wait(1500ms);
    moving = false;
    mover.join();
    int complete = session.frames - before;
    auto idle = session.unchanged();
    if (wake) {
        EXPECT_GE(complete, 15);
    } else {
        EXPECT_EQ(complete, 0);
        EXPECT_GE(idle, 20);
    }
}

TEST_F(ScreenCaptureX11, TheWakeKeepsAStillMonitorDelivering) { stillMonitorUnderAMovingPointer(true); }
TEST_F(ScreenCaptureX11, WithoutTheWakeAStillMonitorIsIdle) { stillMonitorUnderAMovingPointer(false); }

} // namespace
} // namespace orvanto
