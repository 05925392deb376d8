// The capture on real X servers: Xvfb, and the second monitor of Xorg with
// the dummy driver, as the virtual display appears. A client paints a
// moving picture that carries its frame number; what the capture delivers,
// encoded and decoded again, must show the frame that was painted.

#include "sender/pipeline/CursorTracker.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/pipeline/SvegliaSchermo.hpp"
#include "sender/pipeline/VideoEncoder.hpp"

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
        for (const char* v :
             {"ORVANTO_INCLUDE_IDLE", "ORVANTO_MAX_W", "ORVANTO_MAX_H", "ORVANTO_CODEC", "ORVANTO_QUEUE_DEPTH"})
            ::unsetenv(v);
        Defaults::standard().remove("mittente.accettaFotogrammiIdentici");
    }
};

struct SessionOptions {
    // Every picture goes through the encoder, as in the sender.
    bool encode = false;
    // Keeps the newest picture for newestPicture(); it then stays held
    // until the next one replaces it.
    bool keepNewest = true;
    // Sees every picture, on the capture queue.
    std::function<void(const PixelBuffer&)> inspect;
};

SessionOptions encoding(bool keepNewest = true) {
    SessionOptions options;
    options.encode = true;
    options.keepNewest = keepNewest;
    return options;
}

// One capture of one monitor on the main queue of the test's thread.
class Session {
public:
    Session(const std::string& server, std::uint32_t displayID, SessionOptions options = SessionOptions()) {
        capture = ScreenCapture::create(
            {Displays::x11(server), X11Capture::factory(server), &main, &Clock::steady()});
        std::optional<ScreenCaptureError> error;
        bool started = false;
        capture->start(displayID, 30,
                       [this, options](const SampleBuffer& sample) {
                           ++frames;
                           if (options.inspect) options.inspect(*sample.image);
                           if (options.keepNewest) {
                               std::lock_guard lock(mutex);
                               newest = sample.image;
                           }
                           if (options.encode) encoder(*sample.image)->encode(sample);
                           // The count changes on the capture's queue: a wait on it must be woken.
                           main.async([] {});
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
    // Made for the size of the first picture, on the capture queue.
    std::shared_ptr<VideoEncoder> encoder(const PixelBuffer& first) {
        std::call_once(encoderMade_, [&] {
            encoder_ = VideoEncoder::create(first.width(), first.height());
            encoder_->createSession({20'000'000, 30'000'000, 30, 30, "test"},
                                    [this](std::span<const std::uint8_t> bytes, bool) {
                                        std::lock_guard lock(mutex);
                                        encoded.emplace_back(bytes.begin(), bytes.end());
                                    });
        });
        return encoder_;
    }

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
    Session session(server, display.id, encoding());
    ASSERT_TRUE(session.ok) << session.failure;
    // Each painted frame waits for a picture taken after it.
    for (int n = 1; n <= 20; ++n) {
        painter.paint(n);
        const int seen = session.frames;
        session.main.runUntil([&] { return session.frames > seen; }, 5s);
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
    Session session(server.name(), display.id);
    ASSERT_TRUE(session.ok) << session.failure;
    ASSERT_TRUE(session.main.runUntil([&] { return session.frames > 0; }, 20s));
    session.wait(300ms);
    int before = session.frames;
    session.unchanged();
    session.wait(2000ms);
    EXPECT_EQ(session.frames, before);
    EXPECT_GE(session.unchanged(), 20);

    // The capture reads the variable at every sample, on its queue: it
    // changes there, never under a read.
    std::promise<void> set;
    session.capture->leggiCampioni([&](std::int64_t) {
        ::setenv("ORVANTO_INCLUDE_IDLE", "1", 1);
        set.set_value();
    });
    set.get_future().wait();
    EXPECT_TRUE(session.main.runUntil([&] { return session.frames >= before + 8; }, 20s));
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
    Session session(server.name(), display.id);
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

// A still monitor under a moving pointer, on a second monitor of a server
// without a compositor: with the wake (driven by a cursor tracker, as in the
// sender) it keeps delivering complete pictures, without it only idle
// samples; and no picture ever shows anything at the lower-left pixel, where
// a wake window would sit, but the desktop.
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
    const auto reference = TestPainter::reference(3, second.width, second.height);
    const int cornerY = second.height - 1;
    const int expected = reference.luma()[cornerY * reference.lumaStride()];
    std::atomic<int> worstCorner{0};
    SessionOptions options;
    options.keepNewest = false;
    options.inspect = [&](const PixelBuffer& picture) {
        const int corner = picture.luma()[cornerY * picture.lumaStride()];
        worstCorner = std::max(worstCorner.load(), std::abs(corner - expected));
    };
    Session session(server.name(), second.id, options);
    ASSERT_TRUE(session.ok) << session.failure;

    CursorTracker::Ambiente ambiente{displays, &session.main, &Clock::steady(), {}};
    auto tracker = CursorTracker::create(second.id, [](std::vector<std::uint8_t>) {}, ambiente);
    tracker->start();
    std::shared_ptr<SvegliaSchermo> sveglia;
    if (wake)
        sveglia = SvegliaSchermo::create(
            second.id, 30, [weak = std::weak_ptr(tracker)] {
                auto t = weak.lock();
                return t ? t->istanteUltimoMovimento() : 0.0;
            },
            [weak = std::weak_ptr(session.capture)] {
                if (auto capture = weak.lock()) capture->chiediFotogramma();
            },
            SvegliaSchermo::Ambiente{displays, &session.main, &Clock::steady()});
    ASSERT_TRUE(session.main.runUntil([&] { return session.frames > 0; }, 20s));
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
    // With the wake, until 15 pictures came; without, a second and a half of none.
    if (wake) session.main.runUntil([&] { return session.frames - before >= 15; }, 20s);
    else session.wait(1500ms);
    moving = false;
    mover.join();
    if (sveglia) sveglia->ferma();
    tracker->stop();
    int complete = session.frames - before;
    auto idle = session.unchanged();
    if (wake) {
        EXPECT_GE(complete, 15);
    } else {
        EXPECT_EQ(complete, 0);
        EXPECT_GE(idle, 20);
    }
    EXPECT_LE(worstCorner, 3);
}

TEST_F(ScreenCaptureX11, TheWakeKeepsAStillMonitorDeliveringAndPaintsNothing) { stillMonitorUnderAMovingPointer(true); }
TEST_F(ScreenCaptureX11, WithoutTheWakeAStillMonitorIsIdle) { stillMonitorUnderAMovingPointer(false); }

// However few buffers the capture has, a moving picture keeps coming through
// the encoder: the count of delivered pictures rises in every second.
void movingPictureWithQueueDepth(const char* depth) {
    ::setenv("ORVANTO_QUEUE_DEPTH", depth, 1);
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    auto display = Displays::x11(server.name())->list().at(0);
    // Paints a new frame every 20 ms until it goes.
    struct Artist {
        std::atomic<bool> painting{true};
        std::thread thread;
        Artist(const std::string& server, const DisplayInfo& display)
            : thread([this, server, display] {
                  TestPainter painter(server, 0, 0, display.width, display.height);
                  painter.warpPointer(display.width - 1, display.height - 1);
                  for (int n = 0; painting; ++n) {
                      painter.paint(n % 100);
                      std::this_thread::sleep_for(20ms);
                  }
              }) {}
        ~Artist() {
            painting = false;
            thread.join();
        }
    } artist(server.name(), display);
    Session session(server.name(), display.id, encoding(false));
    ASSERT_TRUE(session.ok) << session.failure;
    // The encoder is made at the first picture: the count starts after it.
    ASSERT_TRUE(session.main.runUntil([&] { return session.frames >= 2; }, 20s));
    int previous = session.frames;
    for (int second = 1; second <= 5; ++second) {
        session.wait(1000ms);
        const int now = session.frames;
        EXPECT_GT(now, previous) << "second " << second;
        previous = now;
    }
    std::lock_guard lock(session.mutex);
    EXPECT_FALSE(session.encoded.empty());
}

// The variable is read at the start, before any capture thread runs.
TEST_F(ScreenCaptureX11, OneBufferKeepsAMovingPictureComing) { movingPictureWithQueueDepth("1"); }
TEST_F(ScreenCaptureX11, TwoBuffersKeepAMovingPictureComing) { movingPictureWithQueueDepth("2"); }

} // namespace
} // namespace orvanto
