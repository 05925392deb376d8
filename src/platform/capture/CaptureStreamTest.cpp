#include "platform/capture/CaptureStream.hpp"
#include "platform/capture/TestPainter.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Runs one stream and keeps what it delivered: counts, the newest picture
// (every picture, when told to hold them; none, when told to let them go at
// once, keeping only the frame number each one shows) and the stop.
class Recorder {
public:
    enum class Keep { newest, all, none };
    explicit Recorder(Keep keep = Keep::newest) : keep_(keep) {}

    CaptureStream::Handlers handlers() {
        return {[this](const CapturedSample& sample) {
                    std::lock_guard lock(mutex_);
                    if (sample.status == FrameStatus::idle) ++idle_;
                    if (sample.status == FrameStatus::complete && !sample.buffer.image) ++shells_;
                    if (sample.status == FrameStatus::complete && sample.buffer.image) {
                        ++complete_;
                        const auto number = TestPainter::frameNumber(*sample.buffer.image);
                        if (number && sample.buffer.presentationTime)
                            capturedAt_.try_emplace(*number, *sample.buffer.presentationTime);
                        if (keep_ == Keep::none) newestNumber_ = TestPainter::frameNumber(*sample.buffer.image);
                        else newest_ = sample.buffer.image;
                        newestTimes_ = sample.tempi;
                        if (keep_ == Keep::all) held_.push_back(sample.buffer.image);
                    }
                    changed_.notify_all();
                },
                [this](const CaptureError& error) {
                    std::lock_guard lock(mutex_);
                    stop_ = error.what();
                    changed_.notify_all();
                }};
    }

    template <class Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return predicate(*this); });
    }

    // Waits for a complete picture that shows frame `n`.
    std::shared_ptr<const PixelBuffer> pictureOf(int n) {
        std::shared_ptr<const PixelBuffer> found;
        waitFor([&](Recorder& r) {
            if (r.newest_ && TestPainter::frameNumber(*r.newest_) == n) found = r.newest_;
            return found != nullptr;
        });
        return found;
    }

    // Lets every picture go, and keeps none from now on.
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        newest_.reset();
        keep_ = Keep::none;
    }

    int idle_ = 0;
    int complete_ = 0;
    // Complete samples without a picture: every buffer was held.
    int shells_ = 0;
    std::optional<std::string> stop_;
    std::shared_ptr<const PixelBuffer> newest_;
    CapturedSample::Tempi newestTimes_;
    std::optional<int> newestNumber_;
    // When the first picture of each frame number was taken, on the queue's clock.
    std::map<int, std::chrono::nanoseconds> capturedAt_;

private:
    Keep keep_;
    std::vector<std::shared_ptr<const PixelBuffer>> held_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

class Capture {
public:
    Capture(const std::string& server, CaptureConfig config, Recorder& recorder) {
        queue.sync([&] {
            stream = X11Capture::factory(server)(config, queue, recorder.handlers());
            stream->start();
        });
    }
    ~Capture() {
        queue.sync([&] { stream.reset(); });
    }

    DispatchQueue queue{"test.capture"};
    std::unique_ptr<CaptureStream> stream;
};

CaptureConfig configFor(const DisplayInfo& display, int width, int height, bool cursor = false) {
    CaptureConfig config;
    config.displayID = display.id;
    config.width = width;
    config.height = height;
    config.showsCursor = cursor;
    return config;
}

class XvfbCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server->running()) GTEST_SKIP() << server->failure();
        display = Displays::x11(server->name())->list().at(0);
        painter = std::make_unique<TestPainter>(server->name(), 0, 0, display.width, display.height);
        // The pointer waits in a corner, off the blocks of the frame number.
        painter->warpPointer(display.width - 1, display.height - 1);
    }
    void TearDown() override { painter.reset(); }

    std::unique_ptr<TestXServer> server = std::make_unique<TestXServer>(TestXServer::Kind::xvfb, "640x480x24");
    DisplayInfo display;
    std::unique_ptr<TestPainter> painter;
};

TEST_F(XvfbCapture, PicturesMatchWhatWasPainted) {
    painter->paint(5);
    Recorder recorder;
    Capture capture(server->name(), configFor(display, 640, 480), recorder);
    auto picture = recorder.pictureOf(5);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 640);
    EXPECT_EQ(picture->height(), 480);
    EXPECT_GE(TestPainter::psnr(*picture, 5), 35.0);

    painter->paint(6);
    picture = recorder.pictureOf(6);
    ASSERT_NE(picture, nullptr);
    EXPECT_GE(TestPainter::psnr(*picture, 6), 35.0);
}

std::uint64_t monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// The frame timeline: each new picture gets a higher number, across streams
// too, and the times of the damage it shows, its read and its conversion,
// in that order, after the paint.
TEST_F(XvfbCapture, PicturesAreNumberedAndTimedFromTheDamageThatShowsThem) {
    std::uint32_t previous = 0;
    for (int stream = 0; stream < 2; ++stream) {
        Recorder recorder;
        painter->paint(10 * stream + 1);
        Capture capture(server->name(), configFor(display, 640, 480), recorder);
        auto first = recorder.pictureOf(10 * stream + 1);
        ASSERT_NE(first, nullptr);
        EXPECT_GT(first->fotogramma(), previous);

        const std::uint64_t painted = monotonicNow();
        painter->paint(10 * stream + 2);
        auto second = recorder.pictureOf(10 * stream + 2);
        ASSERT_NE(second, nullptr);
        CapturedSample::Tempi times;
        recorder.waitFor([&](Recorder& r) {
            times = r.newestTimes_;
            return true;
        });
        EXPECT_GT(second->fotogramma(), first->fotogramma());
        EXPECT_GE(times.dannoVisto, painted);
        EXPECT_GE(times.catturato, times.dannoVisto);
        EXPECT_GE(times.convertito, times.catturato);
        previous = second->fotogramma();
    }
}

TEST_F(XvfbCapture, AStillScreenGivesIdleSamplesUntilItChanges) {
    painter->paint(1);
    Recorder recorder;
    Capture capture(server->name(), configFor(display, 640, 480), recorder);
    ASSERT_NE(recorder.pictureOf(1), nullptr);
    ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.idle_ >= 5; }));
    int complete = 0;
    recorder.waitFor([&](Recorder& r) {
        complete = r.complete_;
        return false;
    }, 300ms);
    EXPECT_EQ(recorder.complete_, complete);

    painter->paint(2);
    EXPECT_NE(recorder.pictureOf(2), nullptr);
}

// A change goes out when the server reports it, not at the next beat of
// the rate, yet pictures keep to the rate: one a frame interval, give or
// take a quarter, however often the screen changes.
TEST_F(XvfbCapture, AChangeGoesOutWhenMadeYetPicturesKeepToTheRate) {
    painter->paint(1);
    Recorder recorder;
    CaptureConfig config = configFor(display, 640, 480);
    // One beat a second; painted just after a beat, a change met only by
    // the beat would wait all of it.
    config.frameRate = 1;
    const auto interval = std::chrono::nanoseconds(1s);
    // Well short of the beat's second, with room for a loaded machine.
    const auto soon = 600ms;
    Capture capture(server->name(), config, recorder);
    ASSERT_NE(recorder.pictureOf(1), nullptr);
    ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.idle_ >= 1; }));

    const auto painted = std::chrono::steady_clock::now();
    painter->paint(2);
    ASSERT_NE(recorder.pictureOf(2), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - painted, soon) << "the change waited for the beat";

    // Right after a picture: the change waits for the next slot, a quarter
    // of an interval early at most.
    painter->paint(3);
    ASSERT_NE(recorder.pictureOf(3), nullptr);
    std::map<int, std::chrono::nanoseconds> at;
    recorder.waitFor([&](Recorder& r) {
        at = r.capturedAt_;
        return true;
    });
    EXPECT_GE(at.at(3) - at.at(2), interval / 2);
    EXPECT_LT(at.at(3) - at.at(2), interval + soon);
}

TEST_F(XvfbCapture, AScreenChangingFasterThanTheRateGivesPicturesAtTheRate) {
    painter->paint(0);
    Recorder recorder;
    CaptureConfig config = configFor(display, 640, 480);
    config.frameRate = 10;
    Capture capture(server->name(), config, recorder);
    ASSERT_NE(recorder.pictureOf(0), nullptr);
    int first = 0;
    recorder.waitFor([&](Recorder& r) {
        first = r.complete_;
        return true;
    });
    const auto started = std::chrono::steady_clock::now();
    for (int n = 1; n <= 100; ++n) {
        painter->paint(n % 200);
        recorder.waitFor([](Recorder&) { return false; }, 10ms);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int pictures = 0;
    recorder.waitFor([&](Recorder& r) {
        pictures = r.complete_ - first;
        return true;
    });
    EXPECT_LE(pictures, static_cast<int>(seconds * 10) + 2) << seconds << " s";
    // A loaded machine paints slower, never faster: most slots still get one.
    EXPECT_GE(pictures, static_cast<int>(seconds * 10 / 2)) << seconds << " s";
}

// A source painting at the rate a fraction of an interval ahead of the
// grid would wait at every picture (half an interval after a slot: a
// quarter; a fifth after it: over half): the grid soon follows it, and its
// paints go out as they are made, still at the rate.
TEST_F(XvfbCapture, AGridAheadOfASourceAtTheRateMovesOntoItsBeat) {
    const auto interval = std::chrono::nanoseconds(500ms);
    for (const auto afterSlot : {interval / 2, interval / 5}) {
        SCOPED_TRACE("painted " + std::to_string(afterSlot.count() / 1000000) + " ms after a slot");
        // Each paint one request: the top band, with the frame number.
        TestPainter source(server->name(), 0, 0, display.width, 32);
        source.paint(0);
        Recorder recorder;
        CaptureConfig config = configFor(display, 640, 480);
        config.frameRate = 2;
        Capture capture(server->name(), config, recorder);
        ASSERT_NE(recorder.pictureOf(0), nullptr);
        std::chrono::nanoseconds first{};
        recorder.waitFor([&](Recorder& r) {
            first = r.capturedAt_.at(0);
            return true;
        });
        const auto start = std::chrono::steady_clock::time_point(first) + afterSlot;
        std::map<int, std::chrono::nanoseconds> paintedAt;
        // Enough for the grid to follow late on a loaded machine, the two
        // pictures it gives up then still before the last five.
        constexpr int paints = 16;
        for (int n = 1; n <= paints; ++n) {
            std::this_thread::sleep_until(start + (n - 1) * interval);
            source.paint(n);
            paintedAt[n] = std::chrono::steady_clock::now().time_since_epoch();
        }
        ASSERT_NE(recorder.pictureOf(paints), nullptr);
        std::map<int, std::chrono::nanoseconds> capturedAt;
        recorder.waitFor([&](Recorder& r) {
            capturedAt = r.capturedAt_;
            return true;
        });
        // Followed, the last paints go out with no wait but the machine's.
        std::vector<std::chrono::nanoseconds> waits;
        for (int n = paints - 4; n <= paints; ++n) {
            ASSERT_TRUE(capturedAt.count(n)) << "paint " << n << " never went out";
            waits.push_back(capturedAt.at(n) - paintedAt.at(n));
        }
        std::sort(waits.begin(), waits.end());
        EXPECT_LT(waits[waits.size() / 2], interval / 8) << "the grid still holds the paints back";
        // Never faster than the rate, give or take the quarter of an interval.
        std::chrono::nanoseconds previous = first;
        for (const auto& [n, at] : capturedAt) {
            if (n == 0) continue;
            EXPECT_GE(at - previous, interval * 3 / 4) << "picture " << n;
            previous = at;
        }
    }
}

TEST_F(XvfbCapture, OutputIsScaledToTheAskedSizeEvenWhenOdd) {
    painter->paint(3);
    for (auto [w, h] : {std::pair{320, 240}, std::pair{321, 241}}) {
        Recorder recorder;
        Capture capture(server->name(), configFor(display, w, h), recorder);
        ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.complete_ > 0; }));
        EXPECT_EQ(recorder.newest_->width(), w);
        EXPECT_EQ(recorder.newest_->height(), h);
    }
}

TEST_F(XvfbCapture, ThePointerIsDrawnOnlyWhenAsked) {
    painter->paint(7);
    painter->warpPointer(400, 300);
    auto differenceNearPointer = [&](bool cursor) {
        Recorder recorder;
        Capture capture(server->name(), configFor(display, 640, 480, cursor), recorder);
        auto picture = recorder.pictureOf(7);
        int largest = 0;
        for (int y = 280; y < 330 && picture; ++y)
            for (int x = 380; x < 430; ++x) {
                double ry, cb, cr;
                TestPainter::yuv(TestPainter::rgb(7, x, y), ry, cb, cr);
                largest = std::max(largest, std::abs(picture->luma()[y * picture->lumaStride() + x] -
                                                     static_cast<int>(std::lround(ry))));
            }
        return largest;
    };
    EXPECT_GT(differenceNearPointer(true), 40);
    EXPECT_LE(differenceNearPointer(false), 3);
}

TEST_F(XvfbCapture, PicturesHeldDownstreamPauseDeliveryUntilReleased) {
    for (int depth : {1, 2}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        painter->paint(0);
        Recorder recorder(Recorder::Keep::all);
        CaptureConfig config = configFor(display, 640, 480);
        config.queueDepth = depth;
        Capture capture(server->name(), config, recorder);
        for (int n = 1; n <= 6; ++n) {
            painter->paint(n);
            recorder.waitFor([](Recorder&) { return false; }, 50ms);
        }
        ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.shells_ > 0; }));
        EXPECT_LE(recorder.complete_, depth);
        recorder.release();
        painter->paint(9);
        EXPECT_TRUE(recorder.waitFor([](Recorder& r) { return r.newestNumber_ == 9; }));
    }
}

// The picture the stream keeps for idle samples never blocks the next one:
// with a single buffer every change still goes out.
TEST_F(XvfbCapture, ASingleBufferFollowsEveryChange) {
    painter->paint(0);
    Recorder recorder(Recorder::Keep::none);
    CaptureConfig config = configFor(display, 640, 480);
    config.queueDepth = 1;
    Capture capture(server->name(), config, recorder);
    for (int n = 1; n <= 8; ++n) {
        painter->paint(n);
        ASSERT_TRUE(recorder.waitFor([n](Recorder& r) { return r.newestNumber_ == n; })) << "frame " << n;
    }
    EXPECT_EQ(recorder.shells_, 0);
}

TEST_F(XvfbCapture, ALostServerStopsTheStream) {
    painter->paint(0);
    Recorder recorder;
    Capture capture(server->name(), configFor(display, 640, 480), recorder);
    ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.complete_ > 0; }));
    painter.reset();
    server.reset();
    ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.stop_.has_value(); }));
    EXPECT_NE(recorder.stop_->find("connection to the X server was lost"), std::string::npos) << *recorder.stop_;
}

TEST_F(XvfbCapture, AnUnknownMonitorCannotBeCaptured) {
    DisplayInfo missing;
    missing.id = 0xFFFF;
    Recorder recorder;
    EXPECT_THROW(Capture(server->name(), configFor(missing, 640, 480), recorder), CaptureError);
}

TEST(CaptureStream, AnUnreachableServerIsACaptureError) {
    DispatchQueue queue{"test.capture"};
    CaptureConfig config;
    config.displayID = 1;
    config.width = config.height = 16;
    try {
        X11Capture::factory(":4998")(config, queue, {});
        FAIL() << "made a stream on a server that does not exist";
    } catch (const CaptureError& e) {
        EXPECT_NE(std::string(e.what()).find(":4998"), std::string::npos) << e.what();
    }
}

TEST(CaptureStream, TurningTheMonitorOffStopsTheStream) {
    TestXServer server(TestXServer::Kind::dummy);
    if (!server.running()) GTEST_SKIP() << server.failure();
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"));
    auto second = Displays::x11(server.name())->list().at(1);
    TestPainter painter(server.name(), second.x, second.y, second.width, second.height);
    painter.paint(4);
    Recorder recorder;
    Capture capture(server.name(), configFor(second, 640, 480), recorder);
    auto picture = recorder.pictureOf(4);
    ASSERT_NE(picture, nullptr);
    EXPECT_GE(TestPainter::psnr(*picture, 4), 35.0);

    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    ASSERT_TRUE(recorder.waitFor([](Recorder& r) { return r.stop_.has_value(); }));
    EXPECT_NE(recorder.stop_->find("turned off or removed"), std::string::npos) << *recorder.stop_;
}

} // namespace
} // namespace orvanto
