#include "sender/pipeline/ScreenCapture.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

DisplayInfo monitor(std::uint32_t id, int w, int h, bool builtIn = false) {
    DisplayInfo d;
    d.id = id;
    d.width = w;
    d.height = h;
    d.builtIn = builtIn;
    return d;
}

// A stream that delivers what the test hands it, on the capture queue.
struct FakeStreams {
    struct Made {
        CaptureConfig config;
        WorkQueue* queue;
        CaptureStream::Handlers handlers;
    };
    std::mutex mutex;
    std::vector<Made> made;
    std::optional<std::string> creationFails, startFails;
    // The threads the streams ended on, in order.
    std::vector<std::thread::id> endedOn;
    std::atomic<int> requests{0};

    CaptureStreamFactory factory() {
        return [this](const CaptureConfig& config, WorkQueue& queue, CaptureStream::Handlers handlers) {
            std::lock_guard lock(mutex);
            if (creationFails) throw CaptureError(*creationFails);
            made.push_back({config, &queue, handlers});
            struct Stream : CaptureStream {
                FakeStreams* owner;
                std::optional<std::string> startFails;
                ~Stream() override {
                    std::lock_guard lock(owner->mutex);
                    owner->endedOn.push_back(std::this_thread::get_id());
                }
                void start() override {
                    if (startFails) throw CaptureError(*startFails);
                }
                void stop() override {}
                void update(const CaptureConfig&) override {}
                void requestFrame() override { ++owner->requests; }
            };
            auto stream = std::make_unique<Stream>();
            stream->owner = this;
            stream->startFails = startFails;
            return std::unique_ptr<CaptureStream>(std::move(stream));
        };
    }

    // Delivers through the handlers of the `index`-th stream and waits.
    void deliver(std::size_t index, CapturedSample sample) {
        Made m;
        {
            std::lock_guard lock(mutex);
            m = made.at(index);
        }
        std::promise<void> done;
        m.queue->async([&] {
            m.handlers.onSample(sample);
            done.set_value();
        });
        done.get_future().wait();
    }
};

CapturedSample sample(std::optional<FrameStatus> status, bool picture = true,
                      std::optional<std::chrono::nanoseconds> at = std::nullopt) {
    CapturedSample s;
    s.status = status;
    if (picture) s.buffer.image = std::make_shared<PixelBuffer>(64, 32);
    s.buffer.presentationTime = at;
    return s;
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ORVANTO_INCLUDE_IDLE");
        ::unsetenv("ORVANTO_MAX_W");
        ::unsetenv("ORVANTO_MAX_H");
        capture = ScreenCapture::create({displays, streams.factory(), &main, &clock});
    }
    void TearDown() override { capture.reset(); }

    std::optional<ScreenCaptureError> start(std::optional<std::uint32_t> id) {
        bool finished = false;
        std::optional<ScreenCaptureError> result;
        capture->start(id, 30, [this](const SampleBuffer&) { ++frames; }, [&](auto error) {
            result = error;
            finished = true;
        });
        EXPECT_TRUE(main.runUntil([&] { return finished; }, 5s));
        return result;
    }

    std::vector<std::string> linesWith(std::string_view text) {
        std::vector<std::string> found;
        for (const auto& l : log.lines())
            if (l.find(text) != std::string::npos) found.push_back(l);
        return found;
    }

    std::int64_t onCaptureQueue(std::function<std::int64_t()> read) {
        std::promise<std::int64_t> value;
        capture->leggiCampioni([&](std::int64_t) {
            EXPECT_TRUE(capture->captureQueue().isCurrent());
            value.set_value(read());
        });
        return value.get_future().get();
    }

    CapturedLog log;
    MainQueue main;
    ManualClock clock{Clock::TimePoint{} + 1000s};
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    FakeStreams streams;
    std::shared_ptr<ScreenCapture> capture;
    std::atomic<int> frames{0};
};

TEST(ScreenCaptureSize, ClampsToTheCapAndTheRung) {
    struct Case {
        std::int64_t rung, w, h;
        const char *maxW, *maxH;
        ScreenCapture::MisuraInUscita expected;
    };
    const Case cases[] = {
        {0, 5120, 2880, nullptr, nullptr, {4096, 2304, true, 4096, 2304}},
        {0, 3456, 2234, nullptr, nullptr, {3456, 2234, false, 4096, 2304}},
        {0, 6016, 3384, nullptr, nullptr, {4096, 2304, true, 4096, 2304}},
        {2, 3456, 2234, nullptr, nullptr, {2784, 1800, true, 3200, 1800}},
        {4, 1921, 1081, nullptr, nullptr, {1918, 1080, true, 1920, 1080}},
        {0, 1921, 1081, nullptr, nullptr, {1921, 1081, false, 4096, 2304}},
        {0, 5120, 2880, "abc", nullptr, {4096, 2304, true, 4096, 2304}},
        {0, 5120, 2880, "+3000", nullptr, {3000, 1686, true, 3000, 2304}},
        {0, 5120, 2880, "0", "-5", {4096, 2304, true, 4096, 2304}},
        {0, 5120, 2880, "", " 3000", {4096, 2304, true, 4096, 2304}},
    };
    for (const auto& c : cases) {
        SenderConfig::gradinoAttuale = c.rung;
        c.maxW ? ::setenv("ORVANTO_MAX_W", c.maxW, 1) : ::unsetenv("ORVANTO_MAX_W");
        c.maxH ? ::setenv("ORVANTO_MAX_H", c.maxH, 1) : ::unsetenv("ORVANTO_MAX_H");
        EXPECT_EQ(ScreenCapture::misuraInUscita(c.w, c.h), c.expected)
            << c.w << "x" << c.h << " rung " << c.rung << " " << (c.maxW ? c.maxW : "-");
    }
    SenderConfig::gradinoAttuale = 0;
    ::unsetenv("ORVANTO_MAX_W");
    ::unsetenv("ORVANTO_MAX_H");
}

TEST_F(ScreenCaptureTest, StartsOnAMonitorThatShowsUpOnTheThirdTry) {
    displays->queue({monitor(1, 1920, 1080, true)});
    displays->queue({monitor(1, 1920, 1080, true)});
    displays->set({monitor(1, 1920, 1080, true), monitor(77, 5120, 2880)});
    EXPECT_FALSE(start(77u).has_value());
    EXPECT_EQ(linesWith("⏳ Display target=77 non ancora visibile").size(), 2u);
    EXPECT_EQ(linesWith("✅ Display target=77 trovato dopo 3 tentativi (race condition risolta)").size(), 1u);
    EXPECT_EQ(linesWith("Capture clampata a 4096x2304 (cap 4096x2304 per codec ").size(), 1u);
    EXPECT_EQ(linesWith("✅ Capture started").size(), 1u);
    ASSERT_EQ(streams.made.size(), 1u);
    EXPECT_EQ(streams.made[0].config.displayID, 77u);
    EXPECT_EQ(streams.made[0].config.width, 4096);
    EXPECT_EQ(streams.made[0].config.height, 2304);
    EXPECT_EQ(streams.made[0].config.frameRate, 30);
}

TEST_F(ScreenCaptureTest, AMonitorThatNeverShowsUpIsReportedWithTheOnesThatDid) {
    displays->set({monitor(5, 800, 600), monitor(9, 800, 600)});
    auto before = RiepilogoSessione::condiviso().istantanea().avvisi;
    auto error = start(77u);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, ScreenCaptureError::Kind::targetDisplayNotFound);
    EXPECT_EQ(error->availableIDs, (std::vector<std::uint32_t>{5, 9}));
    EXPECT_NE(error->description().find("5, 9"), std::string::npos) << error->description();
    EXPECT_EQ(displays->listCalls(), 6);
    auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
    auto& avviso = avvisi.at(std::string(ErrorCode(ErrorCode::captureTargetNotVisible).code()));
    EXPECT_EQ(avviso.ultimoDettaglio, "atteso 77, presenti 2");
    EXPECT_TRUE(streams.made.empty());
}

TEST_F(ScreenCaptureTest, FailuresOfTheListAndTheStream) {
    displays->set({});
    EXPECT_EQ(start(std::nullopt)->kind, ScreenCaptureError::Kind::noDisplaysFound);

    displays->failWith("the X server :9 cannot be reached");
    auto unreachable = start(std::nullopt);
    EXPECT_EQ(unreachable->kind, ScreenCaptureError::Kind::streamCreationFailed);
    EXPECT_FALSE(ScreenCapture::isPermissionError(*unreachable, true));
    EXPECT_EQ(linesWith("SCShareableContent fail (attempt 1): the X server :9 cannot be reached").size(), 1u);

    displays->failWith("");
    displays->set({monitor(3, 0, 0)});
    EXPECT_EQ(start(3u)->kind, ScreenCaptureError::Kind::streamCreationFailed);

    displays->set({monitor(3, 640, 480)});
    streams.startFails = "no timer";
    EXPECT_EQ(start(3u)->kind, ScreenCaptureError::Kind::streamStartFailed);
    streams.creationFails = "monitor 3 is not active";
    EXPECT_EQ(start(3u)->kind, ScreenCaptureError::Kind::streamCreationFailed);
}

TEST_F(ScreenCaptureTest, WithoutAnIdentifierTheFirstExternalMonitorElseTheFirst) {
    displays->set({monitor(1, 1920, 1080, true)});
    EXPECT_FALSE(start(std::nullopt).has_value());
    EXPECT_EQ(streams.made.back().config.displayID, 1u);
    EXPECT_EQ(linesWith("no NON-builtin → primo display: 1").size(), 1u);

    displays->set({monitor(1, 1920, 1080, true), monitor(4, 800, 600), monitor(6, 800, 600)});
    EXPECT_FALSE(start(std::nullopt).has_value());
    EXPECT_EQ(streams.made.back().config.displayID, 4u);
}

TEST_F(ScreenCaptureTest, OnlyCompletePicturesReachTheHandlerUnlessIdleIsIncluded) {
    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    streams.deliver(0, sample(FrameStatus::complete));
    streams.deliver(0, sample(FrameStatus::idle));
    streams.deliver(0, sample(std::nullopt));
    streams.deliver(0, sample(FrameStatus::complete, false));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(onCaptureQueue([&] { return capture->senzaNovitaDallUltimaLettura(); }), 2);
    EXPECT_EQ(onCaptureQueue([&] { return capture->senzaNovitaDallUltimaLettura(); }), 0);
    std::int64_t counted = -1;
    capture->leggiCampioni([&](std::int64_t n) { counted = n; });
    onCaptureQueue([] { return 0; });
    EXPECT_EQ(counted, 4);

    ::setenv("ORVANTO_INCLUDE_IDLE", "1", 1);
    streams.deliver(0, sample(FrameStatus::idle));
    EXPECT_EQ(frames, 2);
    ::setenv("ORVANTO_INCLUDE_IDLE", "true", 1);
    streams.deliver(0, sample(FrameStatus::idle));
    EXPECT_EQ(frames, 2);
}

TEST_F(ScreenCaptureTest, StatisticsLineWithShellsAndDeliveryAges) {
    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    auto now = [&] { return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()); };
    streams.deliver(0, sample(FrameStatus::complete, false));
    // Ages 10, 20, 30, 40 ms, and two outside the kept range.
    for (int ms : {10, 20, 30, 40, -250, 6000})
        streams.deliver(0, sample(FrameStatus::complete, true, now() - std::chrono::milliseconds(ms)));
    streams.deliver(0, sample(FrameStatus::idle));
    clock.advance(5s);
    streams.deliver(0, sample(FrameStatus::complete, true, now() - 4ms));
    auto stats = linesWith("fps con contenuto");
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_NE(stats[0].find("📸 1.4 fps con contenuto · totale=7 · identici=1 · ⚠️ gusci vuoti 0/s (totale 1) · "
                            "res=64x32"),
              std::string::npos)
        << stats[0];
    auto ages = linesWith("età alla consegna");
    ASSERT_EQ(ages.size(), 1u);
    EXPECT_NE(ages[0].find("mediano 20 ms · 90% entro 40 ms · peggiore 40 ms (su 5 fotogrammi, 0 in anticipo"),
              std::string::npos)
        << ages[0];
    EXPECT_EQ(RiepilogoSessione::condiviso().istantanea().schermo,
              "64x32 · 30 fps richiesti · picco 1/s con modifiche");

    // Four ages in the next window: a statistics line without an age line.
    for (int i = 0; i < 3; ++i) streams.deliver(0, sample(FrameStatus::complete, true, now()));
    clock.advance(5s);
    streams.deliver(0, sample(FrameStatus::complete, true, now()));
    EXPECT_EQ(linesWith("fps con contenuto").size(), 2u);
    EXPECT_EQ(linesWith("età alla consegna").size(), 1u);
}

TEST_F(ScreenCaptureTest, ARestartSilencesTheOldStreamAndCountsANewFlow) {
    displays->set({monitor(2, 64, 32)});
    std::vector<std::pair<std::int64_t, std::int64_t>> firsts;
    capture->onPrimoCampione = [&](std::int64_t ms, std::int64_t flow) { firsts.emplace_back(ms, flow); };
    ASSERT_FALSE(start(2u).has_value());
    EXPECT_EQ(capture->flussoAttuale(), 0);
    clock.advance(250ms);
    streams.deliver(0, sample(FrameStatus::complete));
    bool restarted = false;
    capture->riavvia([&](auto error) {
        EXPECT_FALSE(error.has_value());
        restarted = true;
    });
    EXPECT_EQ(capture->flussoAttuale(), 1) << "the new flow counts from the restart's call";
    ASSERT_TRUE(main.runUntil([&] { return restarted; }, 5s));
    ASSERT_EQ(streams.made.size(), 2u);
    streams.deliver(0, sample(FrameStatus::complete));
    EXPECT_EQ(frames, 1);
    streams.deliver(1, sample(FrameStatus::complete));
    EXPECT_EQ(frames, 2);
    onCaptureQueue([] { return 0; });
    EXPECT_EQ(firsts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{250, 0}, {0, 1}}));
    EXPECT_EQ(linesWith("Capture stopped").size(), 1u);
}

TEST_F(ScreenCaptureTest, AStopImposedByTheSystemIsReportedOrNot) {
    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    int stopped = 0;
    capture->onStreamStoppedExternally = [&] { ++stopped; };
    auto impose = [&] {
        streams.made[0].queue->async(
            [h = streams.made[0].handlers] { h.onStop(CaptureError("the captured monitor 2 was turned off or removed")); });
        int before = stopped;
        main.runUntil([&] { return stopped > before; }, 5s);
    };
    impose();
    EXPECT_EQ(linesWith("] Cattura interrotta dal sistema: the captured monitor 2 was turned off or removed").size(), 1u);
    capture->interruzioneVaSegnalata = [] { return false; };
    impose();
    EXPECT_EQ(linesWith("Cattura terminata durante la chiusura della sessione (normale)").size(), 1u);
    EXPECT_EQ(stopped, 2);
}

TEST_F(ScreenCaptureTest, TheStopNoticeOfAStreamThatWasReplacedNeverReachesTheOwner) {
    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    int stopped = 0;
    capture->onStreamStoppedExternally = [&] { ++stopped; };
    // The first stream dies; its notice waits on the main queue while the
    // owner, there, stops and starts again.
    std::promise<void> noticed;
    streams.made[0].queue->async([&, h = streams.made[0].handlers] {
        h.onStop(CaptureError("the captured monitor 2 was turned off or removed"));
        noticed.set_value();
    });
    noticed.get_future().wait();
    capture->stop([] {});
    EXPECT_FALSE(start(2u).has_value());
    main.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(linesWith("Cattura interrotta").empty());

    // The notice of the stream that runs now still comes through.
    streams.made[1].queue->async(
        [h = streams.made[1].handlers] { h.onStop(CaptureError("the connection to the X server was lost")); });
    ASSERT_TRUE(main.runUntil([&] { return stopped == 1; }, 5s));
}

TEST_F(ScreenCaptureTest, APictureIsAskedOfTheRunningStreamOnly) {
    capture->chiediFotogramma();
    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    capture->chiediFotogramma();
    capture->chiediFotogramma();
    onCaptureQueue([] { return 0; });
    EXPECT_EQ(streams.requests, 2);

    bool stopped = false;
    capture->stop([&] { stopped = true; });
    capture->chiediFotogramma();
    ASSERT_TRUE(main.runUntil([&] { return stopped; }, 5s));
    EXPECT_EQ(streams.requests, 2);
}

// Stopped while a start is under way, as a quit that comes during a restart
// does: the start is called off whatever it had reached, says so instead of
// reporting a running capture, and leaves no stream behind; the capture
// starts normally afterwards.
TEST_F(ScreenCaptureTest, AStopCallsOffAStartUnderWay) {
    struct Case {
        const char* when;
        bool monitorLate;
        std::size_t streamsMade;
    };
    const Case cases[] = {
        {"the stream is being set up", false, 1},
        {"the monitor is not listed yet", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        capture = ScreenCapture::create({displays, streams.factory(), &main, &clock});
        {
            std::lock_guard lock(streams.mutex);
            streams.made.clear();
            streams.endedOn.clear();
        }
        const auto startedLines = linesWith("✅ Capture started").size();
        if (c.monitorLate) displays->queue({monitor(1, 64, 32)});
        displays->set({monitor(1, 64, 32), monitor(2, 64, 32)});

        std::optional<std::optional<ScreenCaptureError>> started;
        bool stopped = false;
        capture->start(2u, 30, [](const SampleBuffer&) {}, [&](auto error) { started = error; });
        capture->stop([&] { stopped = true; });
        ASSERT_TRUE(main.runUntil([&] { return started && stopped; }, 5s));
        ASSERT_TRUE(started->has_value()) << "a stopped capture reported itself started";
        EXPECT_EQ((*started)->kind, ScreenCaptureError::Kind::streamStartFailed);
        EXPECT_EQ(linesWith("✅ Capture started").size(), startedLines);
        {
            std::lock_guard lock(streams.mutex);
            EXPECT_EQ(streams.made.size(), c.streamsMade);
            EXPECT_EQ(streams.endedOn.size(), c.streamsMade) << "the start's stream outlived the stop";
        }

        EXPECT_FALSE(start(2u).has_value());
        EXPECT_EQ(linesWith("✅ Capture started").size(), startedLines + 1);
        std::lock_guard lock(streams.mutex);
        EXPECT_EQ(streams.made.size(), c.streamsMade + 1);
    }
}

// Released on its owner's thread while its queue is still busy, the capture
// ends its stream on the capture queue and waits for that queue: nothing of
// it runs afterwards, when the test's clock and main queue are gone.
TEST_F(ScreenCaptureTest, LetGoWhileItsQueueIsBusyItFinishesThereBeforeItGoes) {
    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    std::thread::id captureThread;
    std::promise<void> release;
    streams.made[0].queue->async([&, gate = release.get_future().share()] {
        captureThread = std::this_thread::get_id();
        gate.wait();
    });
    std::atomic<bool> read{false};
    capture->leggiCampioni([&](std::int64_t) { read = true; });
    std::thread opener([&] { release.set_value(); });
    capture.reset();
    opener.join();
    EXPECT_TRUE(read);
    std::lock_guard lock(streams.mutex);
    ASSERT_EQ(streams.endedOn.size(), 1u);
    EXPECT_EQ(streams.endedOn[0], captureThread);
}

TEST_F(ScreenCaptureTest, ReconfigurationNeedsAStream) {
    bool answer = true, answered = false;
    capture->updateConfigurationForDisplayChange(2, [&](bool ok) {
        answer = ok;
        answered = true;
    });
    ASSERT_TRUE(main.runUntil([&] { return answered; }, 5s));
    EXPECT_FALSE(answer);
    EXPECT_EQ(linesWith("(updateConfigurationForDisplayChange: stream nil — niente da fare)").size(), 1u);

    displays->set({monitor(2, 64, 32)});
    ASSERT_FALSE(start(2u).has_value());
    displays->set({monitor(2, 5120, 2880)});
    answered = false;
    capture->updateConfigurationForDisplayChange(2, [&](bool ok) {
        answer = ok;
        answered = true;
    });
    ASSERT_TRUE(main.runUntil([&] { return answered; }, 5s));
    EXPECT_TRUE(answer);
    EXPECT_EQ(linesWith("✅ ScreenCapture.updateConfiguration OK 4096×2304").size(), 1u);
}

TEST(ScreenCaptureErrors, PermissionBlame) {
    using E = ScreenCaptureError;
    struct Case {
        E error;
        bool preflight, blamed;
    };
    const Case cases[] = {
        {E::streamStartFailed("anything"), false, true},
        {E::permissionDenied(), true, true},
        {E::streamCreationFailed("the X server :3 cannot be reached"), true, false},
        {E::streamStartFailed("The user declined TCCs"), true, true},
        {E::streamStartFailed("Not AUTHORIZED to capture"), true, true},
        {E::streamCreationFailed("accesso rifiutato"), true, true},
        {E::targetDisplayNotFound(7, {1, 2}), true, false},
        {E::noDisplaysFound(), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenCapture::isPermissionError(c.error, c.preflight), c.blamed) << c.error.description();
}

} // namespace
} // namespace orvanto
