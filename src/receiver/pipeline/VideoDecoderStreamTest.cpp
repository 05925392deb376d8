// VideoDecoder on real libavcodec sessions, fed with what our own encoder
// makes of the moving test pattern.

#include "receiver/pipeline/VideoDecoder.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/video/TestStream.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Units = std::vector<TestStream::Unit>;

std::vector<std::string> linesWith(const CapturedLog& log, std::string_view text) {
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (line.find(text) != std::string::npos) found.push_back(line.substr(line.find("] [") + 2));
    }
    return found;
}

class VideoDecoderStreamTest : public ::testing::Test {
protected:
    VideoDecoderStreamTest() {
        isolateSettings();
        decoder = std::make_unique<VideoDecoder>(Clock::steady(),
                                                 [this](VideoCodec codec, VideoDecoderBackend::Failure& failure) {
                                                     ++creations;
                                                     return VideoDecoderBackend::create(codec, failure);
                                                 });
        decoder->decodedHandler = [this](std::shared_ptr<const PixelBuffer> picture) {
            std::lock_guard guard(mutex);
            pictures.push_back(std::move(picture));
        };
    }

    // One frame at a time, each decoded before the next, as a paced sender's.
    void play(const Units& units, std::size_t from = 0) {
        for (std::size_t i = from; i < units.size(); ++i) {
            decoder->decode(units[i].bytes);
            decoder->waitUntilDecoded();
        }
    }

    // Each picture against the pattern frame it was encoded from.
    void expectPictures(const Units& units, std::size_t from, std::size_t firstPicture = 0) {
        std::lock_guard guard(mutex);
        ASSERT_GE(pictures.size(), firstPicture + units.size() - from);
        for (std::size_t i = from; i < units.size(); ++i) {
            const auto& picture = pictures[firstPicture + i - from];
            EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(picture->width(), picture->height(), units[i].frame),
                                        *picture),
                      35.0)
                << "frame " << units[i].frame;
        }
    }

    std::size_t pictureCount() {
        std::lock_guard guard(mutex);
        return pictures.size();
    }

    std::atomic<int> creations{0};
    std::mutex mutex;
    std::vector<std::shared_ptr<const PixelBuffer>> pictures;
    std::unique_ptr<VideoDecoder> decoder;
};

struct Shape {
    const char* name;
    VideoCodec codec;
    int width;
    int height;
    const char* label;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

// HEVC is slow to encode in software: a small picture is enough for it.
const Shape shapes[] = {{"H264", VideoCodec::h264, 1280, 720, "H.264"},
                        {"HEVC", VideoCodec::hevc, 320, 180, "HEVC"}};

const Units& movingPattern(const Shape& shape) {
    static std::map<VideoCodec, Units> made;
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    auto& units = made[shape.codec];
    if (units.empty()) units = TestStream::encode(shape.codec, shape.width, shape.height, 120, 15);
    return units;
}

class Streams : public VideoDecoderStreamTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(Streams, EveryFrameOfOurStreamDecodesToItsPicture) {
    const Shape& shape = GetParam();
    CapturedLog log;
    const Units& units = movingPattern(shape);
    play(units);
    expectPictures(units, 0);
    EXPECT_EQ(decoder->decodedCount(), 120);
    EXPECT_EQ(decoder->totalErrors(), 0);
    EXPECT_EQ(pictures.front()->width(), shape.width);
    EXPECT_EQ(pictures.front()->height(), shape.height);
    EXPECT_THAT(linesWith(log, "🎬"), ElementsAre(std::string("[VideoDecoder] 🎬 Codec riconosciuto: ") + shape.label));
    EXPECT_TRUE(linesWith(log, "⏳").empty());
    EXPECT_EQ(creations, 1);
}

// Joined mid-GOP: nothing decodes before the first keyframe, then all does.
// H.264 slices are known as such before any SPS and give the hint; HEVC's
// read as no H.264 slice and give none.
TEST_P(Streams, EnteredMidGopItWaitsForTheFirstKeyframe) {
    const Shape& shape = GetParam();
    CapturedLog log;
    const Units& units = movingPattern(shape);
    play(units, 5);
    EXPECT_EQ(pictureCount(), 105u);
    expectPictures(units, 15);
    EXPECT_EQ(linesWith(log, "⏳ Slice senza session pronta — in attesa di keyframe con SPS+PPS").size(),
              shape.codec == VideoCodec::h264 ? 10u : 0u);
    EXPECT_EQ(decoder->totalErrors(), 0);
}

TEST_P(Streams, FourSlicesAPictureGiveOneWholePicturePerFrame) {
    const Shape& shape = GetParam();
    // Four slices need four rows of HEVC's 64-pixel blocks.
    const int width = shape.codec == VideoCodec::hevc ? 640 : shape.width;
    const int height = shape.codec == VideoCodec::hevc ? 360 : shape.height;
    const Units units = TestStream::encodeWith(shape.codec, width, height, 30, 15, "slices=4");
    std::int64_t slices = 0;
    for (const auto& unit : units) {
        const int n = TestStream::slices(shape.codec, unit.bytes);
        ASSERT_GE(n, 2) << "frame " << unit.frame << " is not cut in slices";
        slices += n;
    }
    play(units);
    expectPictures(units, 0);
    EXPECT_EQ(decoder->totalSlicesSubmitted(), slices);
    EXPECT_EQ(decoder->totalErrors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, Streams, ::testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoDecoderStreamTest, EachSizeChangeMakesOneNewSessionBeforeItsPictures) {
    decoder->decodedHandler = [this](std::shared_ptr<const PixelBuffer> picture) {
        Log::line("Test", "picture " + std::to_string(picture->width()) + "x" + std::to_string(picture->height()));
        std::lock_guard guard(mutex);
        pictures.push_back(std::move(picture));
    };
    CapturedLog log;
    const Units small = TestStream::encode(VideoCodec::h264, 1280, 720, 30, 15);
    const Units big = TestStream::encode(VideoCodec::h264, 1920, 1080, 30, 15);
    for (const Units* units : {&small, &big, &small}) play(*units);

    std::vector<std::string> events;
    for (const auto& line : log.lines()) {
        std::string event;
        if (auto at = line.find("📐 Nuovo formato H.264: "); at != std::string::npos) {
            event = "format " + line.substr(at + std::string("📐 Nuovo formato H.264: ").size());
            event = event.substr(0, event.find(' ', 7));
        } else if (auto at = line.find("picture "); at != std::string::npos) {
            event = line.substr(at);
        }
        if (!event.empty() && (events.empty() || events.back() != event)) events.push_back(event);
    }
    EXPECT_THAT(events, ElementsAre("format 1280x720", "picture 1280x720", "format 1920x1080", "picture 1920x1080",
                                    "format 1280x720", "picture 1280x720"));
    // Keyframes 15 repeat their stream's sets and never rebuild it.
    EXPECT_EQ(creations, 3);
    EXPECT_EQ(pictureCount(), 90u);
    expectPictures(big, 0, 30);
}

TEST_F(VideoDecoderStreamTest, AStreamOfTheOtherCodecIsDetectedAgainAndDecodes) {
    CapturedLog log;
    // A PPS header before any parameter set tells nothing.
    decoder->decode(std::vector<std::uint8_t>{0, 0, 0, 1, 0x28, 0x01, 0xaf, 0x09});
    decoder->waitUntilDecoded();
    EXPECT_EQ(decoder->detectedCodec(), DetectedCodec::unknown);
    EXPECT_TRUE(linesWith(log, "🎬").empty());

    const Units h264 = TestStream::encode(VideoCodec::h264, 320, 180, 30, 15);
    const Units hevc = TestStream::encode(VideoCodec::hevc, 320, 180, 30, 15);
    play(h264);
    EXPECT_EQ(decoder->detectedCodec(), DetectedCodec::h264);
    play(hevc);
    EXPECT_EQ(decoder->detectedCodec(), DetectedCodec::hevc);
    EXPECT_EQ(pictureCount(), 60u);
    expectPictures(h264, 0, 0);
    expectPictures(hevc, 0, 30);
    EXPECT_THAT(linesWith(log, "🎬"), ElementsAre("[VideoDecoder] 🎬 Codec riconosciuto: H.264",
                                                 "[VideoDecoder] 🎬 Codec riconosciuto: HEVC"));
    EXPECT_EQ(creations, 2);
    EXPECT_EQ(decoder->totalErrors(), 0);
}

// The engine stops the pipeline from the main queue while frames may still
// be decoding: the tear-down must never run under a decode.
TEST_F(VideoDecoderStreamTest, StopFromTheMainQueueAThousandTimesWhileAStreamDecodes) {
    const Units units = TestStream::encode(VideoCodec::h264, 160, 96, 45, 15);
    std::atomic<bool> feeding{true};
    std::atomic<std::size_t> fed{0};
    std::promise<void> done;
    DispatchQueue receive("orvanto.recv");
    std::function<void()> feed = [&] {
        if (!feeding) {
            done.set_value();
            return;
        }
        decoder->decode(units[fed++ % units.size()].bytes);
        receive.asyncAfter(std::chrono::microseconds(200), feed);
    };
    receive.async(feed);

    // Stops land on every state: mid-GOP, in a backlog, in a decode.
    for (int i = 0; i < 1000; ++i) {
        decoder->stop();
        if (i % 50 == 0) {
            // Now and then the stream gets as far as a picture.
            const auto decoded = decoder->decodedCount();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (decoder->decodedCount() == decoded && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_GT(decoder->decodedCount(), decoded) << "stop " << i;
        }
    }
    feeding = false;
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    decoder->stop();
    EXPECT_GT(decoder->decodedCount(), 0);

    // After the last stop a new stream is detected anew.
    CapturedLog log;
    play(units);
    EXPECT_THAT(linesWith(log, "🎬"), ElementsAre("[VideoDecoder] 🎬 Codec riconosciuto: H.264"));
    EXPECT_EQ(decoder->detectedCodec(), DetectedCodec::h264);
    std::lock_guard guard(mutex);
    EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(160, 96, 44), *pictures.back()), 35.0);
}

} // namespace
} // namespace orvanto
