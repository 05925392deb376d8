#include "receiver/pipeline/VideoDecoder.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "platform/defaults/TestChild.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/video/FakeVideoDecoderBackend.hpp"
#include "platform/video/TestStream.hpp"
#include "support/CapturedLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace orvanto {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Script = FakeVideoDecoderBackend::Script;
using Units = std::vector<TestStream::Unit>;

// Small streams, made once per process: three keyframes each.
const Units& h264Stream() {
    static const Units units = TestStream::encode(VideoCodec::h264, 160, 90, 45, 15);
    return units;
}
const Units& hevcStream() {
    static const Units units = TestStream::encode(VideoCodec::hevc, 160, 90, 15, 15);
    return units;
}

std::vector<std::string> linesWith(const CapturedLog& log, std::string_view text) {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (line.find(text) != std::string::npos) found.push_back(line.substr(line.find("] [") + 2));
    }
    return found;
}

struct SetupFailure {
    std::string codec;
    std::int32_t status;
    std::int32_t width;
    std::int32_t height;
    bool operator==(const SetupFailure&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SetupFailure& f) {
    return os << f.codec << " " << f.status << " " << f.width << "x" << f.height;
}

// --- The test switch, one child process per value ---------------------------
//
// The switch is read once per process, so each value runs in a child of its
// own: H.264 streams of 1920x1080, 2560x1440 and 1280x720 into one decoder,
// a stop, and 1920x1080 again. The child prints what it saw.

const bool childRan = [] {
    const char* role = TestChild::role();
    if (!role) return false;
    if (std::string_view(role) == "switch") {
        std::mutex mutex;
        std::vector<std::string> seen;
        VideoDecoder decoder;
        decoder.onSetupFailed = [&](const std::string& codec, std::int32_t status, std::int32_t width,
                                    std::int32_t height) {
            std::lock_guard guard(mutex);
            seen.push_back("failed " + codec + " " + std::to_string(status) + " " + std::to_string(width) + "x" +
                           std::to_string(height));
        };
        decoder.decodedHandler = [&](std::shared_ptr<const PixelBuffer> picture) {
            std::lock_guard guard(mutex);
            seen.push_back("picture " + std::to_string(picture->width()) + "x" + std::to_string(picture->height()));
        };
        auto play = [&](int width, int height) {
            for (const auto& unit : TestStream::encode(VideoCodec::h264, width, height, 2, 15)) {
                decoder.decode(unit.bytes);
                decoder.waitUntilDecoded();
            }
        };
        play(1920, 1080);
        play(2560, 1440);
        play(1280, 720);
        decoder.stop();
        play(1920, 1080);
        std::lock_guard guard(mutex);
        for (const auto& line : seen) std::printf("seen %s\n", line.c_str());
    }
    std::fflush(stdout);
    ::_exit(0);
}();

TEST(VideoDecoderTestSwitch, RefusesAsTheVariableSaysOncePerRun) {
    struct Case {
        const char* value;
        std::vector<std::string> seen;
        const char* line;  // the switch's own log line, when it acts
    };
    const std::vector<std::string> all{"picture 1920x1080", "picture 1920x1080", "picture 2560x1440",
                                       "picture 2560x1440", "picture 1280x720",  "picture 1280x720",
                                       "picture 1920x1080", "picture 1920x1080"};
    const Case cases[] = {
        {"FORMATO",
         {"failed H.264 -12906 1920x1080", "failed H.264 -12906 1920x1080"},
         "🧪 PROVA — fingo che manchi il decodificatore per questo codec"},
        {"FoRmAtO",
         {"failed H.264 -12906 1920x1080", "failed H.264 -12906 1920x1080"},
         "🧪 PROVA — fingo che manchi il decodificatore per questo codec"},
        {"1920x1080",
         {"picture 1920x1080", "picture 1920x1080", "failed H.264 -12910 2560x1440", "picture 1280x720",
          "picture 1280x720", "picture 1920x1080", "picture 1920x1080"},
         "🧪 PROVA — rifiuto forzato: 2560x1440 supera il limite di prova 1920x1080"},
        {" +2560 X 1440 ", all, nullptr},
        {"1920x0", all, nullptr},
        {"x1080", all, nullptr},
        {"abc", all, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ORVANTO_TEST_RIFIUTA_OLTRE=\"") + c.value + "\"");
        TestChild child({"ORVANTO_TEST_CHILD=switch", std::string("ORVANTO_TEST_RIFIUTA_OLTRE=") + c.value,
                         "ORVANTO_ACCELERAZIONE_VIDEO=software"});
        const auto result = child.finish();
        ASSERT_EQ(result.status, 0) << result.output;
        std::vector<std::string> seen;
        int switchLines = 0;
        std::size_t start = 0;
        for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = result.output.substr(start, end - start);
            if (line.starts_with("seen ")) seen.push_back(line.substr(5));
            if (line.find("🧪 PROVA") != std::string::npos) {
                ++switchLines;
                if (c.line) {
                    EXPECT_THAT(line, HasSubstr(c.line));
                }
            }
        }
        EXPECT_EQ(seen, c.seen) << result.output;
        // FORMATO acts at every set-up (four), the size limit once.
        EXPECT_EQ(switchLines, c.line ? (c.seen.size() == 2 ? 4 : 1) : 0) << result.output;
    }
}

// --- On the double ------------------------------------------------------------

class VideoDecoderTest : public ::testing::Test {
protected:
    VideoDecoderTest()
        : decoder(clock, [this](VideoCodec codec, VideoDecoderBackend::Failure& failure)
                      -> std::unique_ptr<VideoDecoderBackend> {
              ++creations;
              codecs.push_back(codec);
              if (refuseSessions) {
                  failure = *refuseSessions;
                  return nullptr;
              }
              return std::make_unique<FakeVideoDecoderBackend>(script);
          }) {
        decoder.onSetupFailed = [this](const std::string& codec, std::int32_t status, std::int32_t width,
                                       std::int32_t height) {
            setupFailures.push_back({codec, status, width, height});
        };
        decoder.decodedHandler = [this](std::shared_ptr<const PixelBuffer> picture) {
            std::lock_guard guard(mutex);
            pictures.push_back(std::move(picture));
            handlerThreads.insert(std::this_thread::get_id());
        };
    }

    // One frame at a time, each decoded before the next: nothing backs up.
    void play(const Units& units, std::size_t from = 0, std::size_t to = SIZE_MAX) {
        for (std::size_t i = from; i < std::min(to, units.size()); ++i) {
            decoder.decode(units[i].bytes);
            decoder.waitUntilDecoded();
        }
    }

    std::size_t pictureCount() {
        std::lock_guard guard(mutex);
        return pictures.size();
    }

    ManualClock clock;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::optional<VideoDecoderBackend::Failure> refuseSessions;
    // Written on the decode queue, read after waitUntilDecoded().
    int creations = 0;
    std::vector<VideoCodec> codecs;
    std::vector<SetupFailure> setupFailures;
    std::mutex mutex;
    std::vector<std::shared_ptr<const PixelBuffer>> pictures;
    std::set<std::thread::id> handlerThreads;
    VideoDecoder decoder;
};

TEST_F(VideoDecoderTest, EachFrameIsOneRequestOfItsSetsAndSlicesAndGivesOnePicture) {
    CapturedLog log;
    const Units& units = h264Stream();
    play(units);

    EXPECT_EQ(decoder.decodedCount(), 45);
    EXPECT_EQ(pictureCount(), 45u);
    EXPECT_EQ(decoder.totalErrors(), 0);
    EXPECT_EQ(handlerThreads.size(), 1u);
    EXPECT_EQ(handlerThreads.count(std::this_thread::get_id()), 0u);
    const auto received = script->units();
    ASSERT_EQ(received.size(), 45u);
    std::int64_t slices = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        slices += TestStream::slices(VideoCodec::h264, units[i].bytes);
        // The frame's parameter sets and slices, in order, each behind
        // 00 00 00 01; anything else of the frame (x264's SEI) left out.
        std::vector<int> expected;
        for (const auto& unit : TestDecoder::nalUnits(VideoCodec::h264, units[i].bytes)) {
            if (unit.type == 1 || unit.type == 5 || unit.type == 7 || unit.type == 8) expected.push_back(unit.type);
        }
        std::vector<int> types;
        for (const auto& unit : TestDecoder::nalUnits(VideoCodec::h264, received[i])) {
            EXPECT_EQ(unit.startCodeSize, 4u);
            types.push_back(unit.type);
        }
        EXPECT_EQ(types, expected) << "frame " << i;
    }
    EXPECT_EQ(decoder.totalSlicesSubmitted(), slices);

    // Keyframes 15 and 30 repeat the sets of keyframe 0: one session.
    EXPECT_EQ(creations, 1);
    EXPECT_THAT(linesWith(log, "🎬"), ElementsAre("[VideoDecoder] 🎬 Codec riconosciuto: H.264"));
    EXPECT_THAT(linesWith(log, "📐"), ElementsAre(HasSubstr("📐 Nuovo formato H.264: 160x90 (SPS=")));
    EXPECT_THAT(linesWith(log, "✅"),
                ElementsAre("[VideoDecoder] ✅ Decompression session pronta · 160x90 · NV12 video range · fake"));
    EXPECT_TRUE(linesWith(log, "⏳").empty());
}

// The frame's number on the wire goes on with its picture, for the timeline.
TEST_F(VideoDecoderTest, EachPictureCarriesItsFramesNumber) {
    const Units& units = h264Stream();
    std::vector<std::uint32_t> sent;
    for (std::size_t i = 0; i < units.size(); ++i) {
        sent.push_back(static_cast<std::uint32_t>(7000 + 3 * i));
        decoder.decode(units[i].bytes, sent.back());
        decoder.waitUntilDecoded();
    }
    std::vector<std::uint32_t> carried;
    for (const auto& picture : pictures) carried.push_back(picture->fotogramma());
    EXPECT_EQ(carried, sent);
}

TEST_F(VideoDecoderTest, FramesWithoutSlicesAskForNothing) {
    const Units& units = h264Stream();
    play(units, 0, 3);
    // The keyframe's parameter sets alone, then junk and a frame too short.
    std::vector<std::uint8_t> sets;
    for (const auto& unit : TestDecoder::nalUnits(VideoCodec::h264, units[0].bytes)) {
        if (unit.type != 7 && unit.type != 8) continue;
        sets.insert(sets.end(), {0, 0, 0, 1});
        sets.insert(sets.end(), units[0].bytes.begin() + long(unit.offset),
                    units[0].bytes.begin() + long(unit.offset + unit.size));
    }
    for (const auto& frame : {sets, std::vector<std::uint8_t>{0x65, 0x88, 0x84, 0x00, 0x21}, std::vector<std::uint8_t>{0, 0, 1}}) {
        decoder.decode(frame);
        decoder.waitUntilDecoded();
    }
    play(units, 3, 6);
    EXPECT_EQ(script->units().size(), 6u);
    EXPECT_EQ(decoder.decodedCount(), 6);
    EXPECT_EQ(decoder.totalErrors(), 0);
    EXPECT_EQ(creations, 1);
}

TEST_F(VideoDecoderTest, RefusalsAreLoggedOneToFiveThenEveryFiftiethAndRecorded) {
    RiepilogoSessione::condiviso().azzera();
    script->refusal = [](int) { return AVERROR_INVALIDDATA; };
    CapturedLog log;
    for (int round = 0; round < 2; ++round) play(h264Stream());

    EXPECT_EQ(decoder.totalErrors(), 90);
    EXPECT_EQ(decoder.decodedCount(), 0);
    const auto lines = linesWith(log, "Decode error");
    std::vector<int> numbers;
    for (const auto& line : lines) numbers.push_back(std::stoi(line.substr(line.find('#') + 1)));
    EXPECT_THAT(numbers, ElementsAre(1, 2, 3, 4, 5, 51));
    const std::string status = std::to_string(AVERROR_INVALIDDATA);
    const std::string name = VideoDecoderBackend::errorName(AVERROR_INVALIDDATA);
    EXPECT_THAT(lines[0], HasSubstr("⚠️ [KZ-7007] Decode error #1: status=" + status + " (" + name +
                                    ") · sliceSize=" + std::to_string(script->units()[0].size()) + "b"));
    const auto warnings = RiepilogoSessione::condiviso().istantanea().avvisi;
    ASSERT_TRUE(warnings.contains("KZ-7007"));
    EXPECT_EQ(warnings.at("KZ-7007").quante, 6);
    EXPECT_EQ(warnings.at("KZ-7007").ultimoDettaglio, "stato " + status + " (" + name + ")");
    // Slices count whatever became of them.
    EXPECT_EQ(decoder.totalSlicesSubmitted(), 2 * [] {
        std::int64_t n = 0;
        for (const auto& unit : h264Stream()) n += TestStream::slices(VideoCodec::h264, unit.bytes);
        return n;
    }());
}

TEST_F(VideoDecoderTest, PicturesTheSessionFailsAreCountedWithoutALine) {
    script->outcome = [](int n) { return n % 3 == 0 ? AVERROR(EIO) : 0; };
    CapturedLog log;
    play(h264Stream());
    EXPECT_EQ(decoder.totalErrors(), 15);
    EXPECT_EQ(decoder.decodedCount(), 30);
    EXPECT_TRUE(linesWith(log, "Decode error").empty());
}

// A picture the session could not make whole, refused at once or failed in
// its output: neither it nor the pictures built on it (up to the next
// keyframe that decodes whole) are handed out, so the last good one stays
// on the screen; the sender is asked for that keyframe at every one of them.
TEST_F(VideoDecoderTest, APictureNotDecodedWholeLeavesTheLastGoodOneUntilAKeyframeDecodesWhole) {
    struct Caso {
        const char* name;
        bool refused;
        std::set<int> broken;  // unit numbers of the session
        std::vector<std::uint32_t> shown;
    };
    std::vector<std::uint32_t> early{0, 1, 2}, later;
    for (std::uint32_t i = 15; i < 45; ++i) later.push_back(i);
    std::vector<std::uint32_t> fromThirty(later.begin() + 15, later.end());
    auto joined = [](std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    for (const auto& c : {Caso{"a failed picture", false, {3}, joined(early, later)},
                          Caso{"a refused unit", true, {3}, joined(early, later)},
                          Caso{"a broken keyframe too", false, {3, 15}, joined(early, fromThirty)}}) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<Script>();
        const auto broken = c.broken;
        (c.refused ? fresh->refusal : fresh->outcome) = [broken](int n) { return broken.count(n) ? AVERROR_INVALIDDATA : 0; };
        VideoDecoder decoder(clock, [fresh](VideoCodec, VideoDecoderBackend::Failure&) {
            return std::make_unique<FakeVideoDecoderBackend>(fresh);
        });
        std::vector<std::uint32_t> shown;
        decoder.decodedHandler = [&](std::shared_ptr<const PixelBuffer> picture) { shown.push_back(picture->fotogramma()); };
        int asked = 0;
        decoder.onImmagineGuasta = [&] { ++asked; };
        CapturedLog log;
        const Units& units = h264Stream();
        for (std::uint32_t i = 0; i < units.size(); ++i) {
            decoder.decode(units[i].bytes, i);
            decoder.waitUntilDecoded();
        }
        EXPECT_EQ(shown, c.shown);
        const int held = int(units.size() - c.shown.size() - c.broken.size());
        EXPECT_EQ(decoder.immaginiTrattenute(), held);
        EXPECT_EQ(asked, held + int(c.broken.size()));
        EXPECT_EQ(linesWith(log, "⚠️ immagine non decodificata intera").size(), 1u);
        EXPECT_EQ(linesWith(log, "✅ keyframe decodificato intero: riprendo a mostrare le immagini").size(), 1u);
    }
}

TEST_F(VideoDecoderTest, StatisticsOncePerSecondAndSaturationWhenPicturesAreHeldBack) {
    CapturedLog log;
    play(h264Stream(), 0, 10);
    EXPECT_TRUE(linesWith(log, "🖼").empty());
    clock.advance(std::chrono::milliseconds(999));
    play(h264Stream(), 10, 11);
    EXPECT_TRUE(linesWith(log, "🖼").empty());
    clock.advance(std::chrono::milliseconds(1));
    play(h264Stream(), 11, 12);
    const auto slices = decoder.totalSlicesSubmitted();
    EXPECT_THAT(linesWith(log, "🖼"), ElementsAre("[VideoDecoder] 🖼  decode: 12.0 fps · pending=0 · totale=12 decoded, " +
                                                  std::to_string(slices) + " submitted, 0 errors"));
    EXPECT_DOUBLE_EQ(decoder.lastMeasuredFps(), 12.0);

    // A decoder that keeps seven pictures inside.
    script->delay = 7;
    play(h264Stream(), 12, 30);
    clock.advance(std::chrono::seconds(2));
    play(h264Stream(), 30, 31);
    const auto lines = linesWith(log, "🖼");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr("🖼  decode: 6.0 fps · pending=7 · totale=24 decoded, "));
    EXPECT_THAT(lines[1], testing::EndsWith(" submitted, 0 errors · ⚠️ decoder satura"));
}

TEST_F(VideoDecoderTest, ASetUpFailureIsReportedOnceUntilStop) {
    struct Case {
        const char* name;
        VideoDecoderBackend::Failure failure;
        std::int32_t reported;
    };
    for (const Case& c : {Case{"no decoder", {AVERROR_DECODER_NOT_FOUND, true}, VideoDecoder::statusNoDecoder},
                          Case{"refused", {AVERROR(ENOMEM), false}, AVERROR(ENOMEM)}}) {
        SCOPED_TRACE(c.name);
        setupFailures.clear();
        refuseSessions = c.failure;
        CapturedLog log;
        play(h264Stream(), 0, 16);
        play(hevcStream());
        // The HEVC stream switched codec: one more try, no more reports.
        EXPECT_THAT(setupFailures, ElementsAre(SetupFailure{"H.264", c.reported, 160, 90}));
        EXPECT_THAT(linesWith(log, "❌ avcodec_open2 failed"),
                    ElementsAre("[VideoDecoder] ❌ avcodec_open2 failed: status=" + std::to_string(c.failure.status) +
                                    " (" + VideoDecoderBackend::errorName(c.failure.status) + ") · 160x90",
                                HasSubstr("status=" + std::to_string(c.failure.status))));
        EXPECT_TRUE(script->units().empty());
        EXPECT_EQ(decoder.decodedCount(), 0);

        decoder.stop();
        EXPECT_EQ(decoder.detectedCodec(), DetectedCodec::unknown);
        play(hevcStream());
        EXPECT_THAT(setupFailures, ElementsAre(SetupFailure{"H.264", c.reported, 160, 90},
                                               SetupFailure{"HEVC", c.reported, 160, 90}));
        EXPECT_THAT(linesWith(log, "🎬"), ElementsAre(HasSubstr("H.264"), HasSubstr("HEVC"), HasSubstr("HEVC")));
        decoder.stop();
    }
    EXPECT_THAT(codecs, ElementsAre(VideoCodec::h264, VideoCodec::hevc, VideoCodec::hevc, VideoCodec::h264,
                                    VideoCodec::hevc, VideoCodec::hevc));
}

TEST_F(VideoDecoderTest, StopForgetsTheStreamAndLogsOnlyWithASession) {
    CapturedLog log;
    decoder.stop();
    EXPECT_TRUE(linesWith(log, "Decoder stopped").empty());
    play(h264Stream(), 0, 20);
    decoder.stop();
    EXPECT_EQ(script->sessionsAlive, 0);
    const std::string slices = std::to_string(decoder.totalSlicesSubmitted());
    EXPECT_THAT(linesWith(log, "Decoder stopped"),
                ElementsAre("[VideoDecoder] Decoder stopped (totale=20 frames decoded, " + slices +
                            " slices submitted, 0 errors)"));
    // Mid-GOP after the stop: nothing to decode until a keyframe.
    play(h264Stream(), 20, 30);
    EXPECT_EQ(linesWith(log, "⏳ Slice senza session pronta — in attesa di keyframe con SPS+PPS").size(), 10u);
    EXPECT_EQ(decoder.decodedCount(), 20);
    play(h264Stream(), 30);
    EXPECT_EQ(decoder.decodedCount(), 35);
    EXPECT_EQ(creations, 2);
    // The counters live as long as the decoder.
    decoder.stop();
    EXPECT_EQ(decoder.decodedCount(), 35);
}

// decode() never waits: when the decode queue is full it skips to the next
// keyframe and asks for one.
TEST_F(VideoDecoderTest, ABacklogSkipsToTheNextKeyframeAndAsksForIt) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    script->entering = [&, released](int n) {
        if (n != 0) return;
        entered.set_value();
        released.wait();
    };
    int keyframeRequests = 0;
    decoder.onNeedKeyframe = [&] { ++keyframeRequests; };
    CapturedLog log;
    const Units& units = h264Stream();
    decoder.decode(units[0].bytes);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Eight frames wait; the ninth finds the queue full.
    for (std::size_t i = 1; i < 16; ++i) decoder.decode(units[i].bytes);
    EXPECT_EQ(keyframeRequests, 2) << "at frame 9, and again for keyframe 15 that found no room";
    release.set_value();
    decoder.waitUntilDecoded();
    EXPECT_EQ(decoder.decodedCount(), 9);

    // P-frames up to the next keyframe are skipped; from there all decode.
    play(units, 16);
    EXPECT_EQ(decoder.decodedCount(), 9 + 15);
    EXPECT_EQ(decoder.framesSkippedBehind(), 21);
    EXPECT_EQ(keyframeRequests, 2);
    EXPECT_THAT(linesWith(log, "⏩"),
                ElementsAre("[VideoDecoder] ⏩ decodifica in ritardo (8 fotogrammi in coda): salto fino al prossimo "
                            "keyframe e lo chiedo · saltati finora 1"));
    EXPECT_EQ(decoder.totalErrors(), 0);
}

TEST_F(VideoDecoderTest, StopWaitsOutARunningDecodeAndDropsQueuedFrames) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    script->entering = [&, released](int n) {
        if (n != 2) return;
        entered.set_value();
        released.wait();
    };
    const Units& units = h264Stream();
    play(units, 0, 2);
    decoder.decode(units[2].bytes);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    decoder.decode(units[3].bytes);

    auto stopped = std::async(std::launch::async, [&] { decoder.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(script->sessionsAlive, 1);
    release.set_value();
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(script->sessionsAlive, 0);
    EXPECT_FALSE(script->destroyedWhileDecoding);
    EXPECT_EQ(script->units().size(), 3u);
    EXPECT_EQ(decoder.decodedCount(), 3);
}

} // namespace
} // namespace orvanto
