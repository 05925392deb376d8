#include "platform/video/VideoEncoderBackend.hpp"

#include "platform/video/TestDecoder.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct Recorded {
    int status;
    Bytes bytes;
    bool keyframe;
    std::thread::id thread;
    std::uint32_t fotogramma;
};

struct Recorder {
    std::vector<Recorded> outputs;
    VideoEncoderBackend::OutputHandler handler() {
        return [this](const VideoEncoderBackend::Output& output) {
            outputs.push_back({output.status, Bytes(output.bytes.begin(), output.bytes.end()), output.keyframe,
                               std::this_thread::get_id(), output.fotogramma});
        };
    }
};

VideoEncoderBackend::Settings settings(VideoCodec codec, int width, int height) {
    VideoEncoderBackend::Settings s;
    s.codec = codec;
    s.width = width;
    s.height = height;
    s.bitrate = 8'000'000;
    s.maxBitrate = 12'000'000;
    s.fps = 30;
    s.gop = 1000;
    return s;
}

std::unique_ptr<VideoEncoderBackend> make(const VideoEncoderBackend::Settings& s, Recorder& recorder) {
    VideoEncoderBackend::Failure failure{};
    auto backend = VideoEncoderBackend::create(s, recorder.handler(), failure);
    EXPECT_TRUE(backend) << "stage " << int(failure.stage) << " " << failure.option << " " << failure.status;
    return backend;
}

// Noise costs bits at any rate. `fresh` rows of each picture are new
// noise; the rest is one noise texture sliding down, which the encoder
// follows with motion vectors instead of calling a scene cut.
std::shared_ptr<PixelBuffer> noise(int width, int height, unsigned frame, int fresh) {
    auto picture = std::make_shared<PixelBuffer>(width, height);
    auto value = [](unsigned seed, int x, int y) {
        std::uint32_t h = seed * 2654435761u ^ std::uint32_t(x) * 40503u ^ std::uint32_t(y) * 97787u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return std::uint8_t(16 + (h >> 8) % 220);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture->luma()[y * picture->lumaStride() + x] =
                y < fresh ? value(frame + 1, x, y) : value(0, x, y - 2 * int(frame));
        }
    }
    std::fill(picture->chroma(), picture->chroma() + picture->chromaStride() * picture->chromaHeight(), 128);
    return picture;
}

bool isParameterSet(VideoCodec codec, int type) {
    return codec == VideoCodec::hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

bool isSlice(VideoCodec codec, int type) {
    return codec == VideoCodec::hevc ? type <= 21 : type == 1 || type == 5;
}

bool isIdr(VideoCodec codec, int type) { return codec == VideoCodec::hevc ? type == 19 || type == 20 : type == 5; }

// Every unit behind 00 00 00 01 and nothing else: no 3-byte code, no zero
// padding that would make a 5-byte code, no bytes before the first unit.
void expectFourByteStartCodes(VideoCodec codec, const Bytes& bytes) {
    auto units = TestDecoder::nalUnits(codec, bytes);
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.front().offset, 4u);
    for (const auto& unit : units) {
        EXPECT_EQ(unit.startCodeSize, 4u) << "unit at " << unit.offset;
        ASSERT_GT(unit.size, 0u);
        EXPECT_NE(bytes[unit.offset + unit.size - 1], 0) << "unit at " << unit.offset << " ends in padding";
    }
}

std::vector<int> types(VideoCodec codec, const Bytes& bytes) {
    std::vector<int> result;
    for (const auto& unit : TestDecoder::nalUnits(codec, bytes)) result.push_back(unit.type);
    return result;
}

}  // namespace

void PrintTo(VideoCodec codec, std::ostream* os) { *os << (codec == VideoCodec::hevc ? "HEVC" : "H.264"); }

namespace {

class Codecs : public ::testing::TestWithParam<VideoCodec> {};

TEST_P(Codecs, KeyframesOnRequestCarryParameterSetsAndDecodeAlone) {
    const VideoCodec codec = GetParam();
    // HEVC is slow in software: a small picture is enough for its stream.
    const int width = codec == VideoCodec::hevc ? 256 : 640;
    const int height = codec == VideoCodec::hevc ? 144 : 368;
    Recorder recorder;
    auto backend = make(settings(codec, width, height), recorder);
    ASSERT_TRUE(backend);

    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_EQ(backend->encode(TestDecoder::pattern(width, height, frame), frame == 6), 0);
        // Low latency: each picture leaves the encoder during its own call.
        ASSERT_EQ(recorder.outputs.size(), std::size_t(frame + 1));
    }

    int multiSlice = 0;
    for (std::size_t i = 0; i < recorder.outputs.size(); ++i) {
        SCOPED_TRACE("output " + std::to_string(i));
        const Recorded& output = recorder.outputs[i];
        EXPECT_EQ(output.status, 0);
        EXPECT_EQ(output.thread, std::this_thread::get_id());
        expectFourByteStartCodes(codec, output.bytes);
        auto unitTypes = types(codec, output.bytes);
        int slices = int(std::count_if(unitTypes.begin(), unitTypes.end(), [&](int t) { return isSlice(codec, t); }));
        multiSlice += slices > 1;
        const bool key = i == 0 || i == 6;
        EXPECT_EQ(output.keyframe, key);
        if (key) {
            std::vector<int> expected = codec == VideoCodec::hevc ? std::vector<int>{32, 33, 34}
                                                                  : std::vector<int>{7, 8};
            ASSERT_GE(unitTypes.size(), expected.size());
            EXPECT_EQ(std::vector<int>(unitTypes.begin(), unitTypes.begin() + long(expected.size())), expected);
            EXPECT_TRUE(std::any_of(unitTypes.begin(), unitTypes.end(), [&](int t) { return isIdr(codec, t); }));
        } else {
            EXPECT_TRUE(isSlice(codec, unitTypes.front()) && !isIdr(codec, unitTypes.front()))
                << "first unit " << unitTypes.front();
            EXPECT_FALSE(std::any_of(unitTypes.begin(), unitTypes.end(),
                                     [&](int t) { return isParameterSet(codec, t); }));
        }
    }
    if (codec == VideoCodec::h264 && std::thread::hardware_concurrency() >= 2) {
        // Sliced threads: with two cores or more each picture is cut in slices.
        EXPECT_EQ(multiSlice, 10);
    }

    TestDecoder fresh(codec);
    auto pictures = fresh.decode(recorder.outputs[6].bytes);
    auto flushed = fresh.flush();
    pictures.insert(pictures.end(), flushed.begin(), flushed.end());
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].width, width);
    EXPECT_EQ(pictures[0].height, height);
    EXPECT_EQ(pictures[0].range, AVCOL_RANGE_MPEG);
    EXPECT_EQ(pictures[0].colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(pictures[0].primaries, AVCOL_PRI_BT709);
    EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(width, height, 6), pictures[0]), 35.0);
}

INSTANTIATE_TEST_SUITE_P(Both, Codecs, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& info) { return info.param == VideoCodec::hevc ? "HEVC" : "H264"; });

struct SizeCase {
    const char* name;
    VideoCodec codec;
    int width, height;
    int expectedWidth, expectedHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, DecodedPicturesMatchThePatternAtTheEvenSize) {
    const SizeCase& c = GetParam();
    Recorder recorder;
    auto backend = make(settings(c.codec, c.width, c.height), recorder);
    ASSERT_TRUE(backend);
    std::vector<std::shared_ptr<PixelBuffer>> sources;
    for (int frame = 0; frame < 8; ++frame) {
        sources.push_back(TestDecoder::pattern(c.width, c.height, frame));
        ASSERT_EQ(backend->encode(sources.back(), false), 0);
    }
    backend->stop();

    TestDecoder decoder(c.codec);
    std::vector<TestDecoder::Picture> pictures;
    for (const auto& output : recorder.outputs) {
        auto decoded = decoder.decode(output.bytes);
        pictures.insert(pictures.end(), decoded.begin(), decoded.end());
    }
    auto flushed = decoder.flush();
    pictures.insert(pictures.end(), flushed.begin(), flushed.end());
    ASSERT_EQ(pictures.size(), sources.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].width, c.expectedWidth);
        EXPECT_EQ(pictures[i].height, c.expectedHeight);
        EXPECT_GE(TestDecoder::psnr(*sources[i], pictures[i]), 35.0) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Sizes,
                         ::testing::Values(SizeCase{"H264Even", VideoCodec::h264, 320, 240, 320, 240},
                                           SizeCase{"H264Odd", VideoCodec::h264, 321, 241, 320, 240},
                                           SizeCase{"HevcEven", VideoCodec::hevc, 192, 108, 192, 108},
                                           SizeCase{"HevcOdd", VideoCodec::hevc, 195, 111, 194, 110}),
                         [](const auto& info) { return std::string(info.param.name); });

std::size_t bytesOf(const std::vector<Recorded>& outputs, std::size_t from, std::size_t to) {
    std::size_t total = 0;
    for (std::size_t i = from; i < to; ++i) total += outputs[i].bytes.size();
    return total;
}

TEST(VideoEncoderBackend, NewRatesApplyInPlaceOnH264) {
    Recorder recorder;
    auto s = settings(VideoCodec::h264, 320, 240);
    s.bitrate = s.maxBitrate = 4'000'000;
    auto backend = make(s, recorder);
    ASSERT_TRUE(backend);
    if (backend->encoderName() != "libx264") GTEST_SKIP() << "rates change in place only on libx264";
    for (unsigned frame = 0; frame < 30; ++frame) ASSERT_EQ(backend->encode(noise(320, 240, frame, 60), false), 0);

    s.bitrate = s.maxBitrate = 400'000;
    ASSERT_FALSE(backend->reconfigure(s));
    for (unsigned frame = 30; frame < 90; ++frame) ASSERT_EQ(backend->encode(noise(320, 240, frame, 60), false), 0);

    ASSERT_EQ(recorder.outputs.size(), 90u);
    for (std::size_t i = 1; i < 90; ++i) EXPECT_FALSE(recorder.outputs[i].keyframe) << i;
    // Last second before the change against the last second after it.
    const double before = bytesOf(recorder.outputs, 0, 30) * 8.0;
    const double after = bytesOf(recorder.outputs, 60, 90) * 8.0;
    EXPECT_GT(before, 1'500'000);
    EXPECT_LT(after, 400'000 * 1.2);
}

TEST(VideoEncoderBackend, RateStaysUnderTheCeilingOverEachSecond) {
    Recorder recorder;
    auto s = settings(VideoCodec::h264, 320, 240);
    s.bitrate = 3'000'000;
    s.maxBitrate = 1'000'000;
    auto backend = make(s, recorder);
    ASSERT_TRUE(backend);
    for (unsigned frame = 0; frame < 120; ++frame) ASSERT_EQ(backend->encode(noise(320, 240, frame, 240), false), 0);
    ASSERT_EQ(recorder.outputs.size(), 120u);
    // Once the first second has filled the rate-control buffer, every window
    // of 30 pictures (one second at 30 fps) stays near the ceiling.
    for (std::size_t start = 30; start + 30 <= 120; ++start) {
        EXPECT_LT(bytesOf(recorder.outputs, start, start + 30) * 8.0, 1'000'000 * 1.1) << "window " << start;
    }
}

TEST(VideoEncoderBackend, OtherChangesRebuildAndStartWithAnIdr) {
    struct Change {
        const char* name;
        VideoCodec codec;
        void (*apply)(VideoEncoderBackend::Settings&);
    };
    const Change changes[] = {
        {"gop", VideoCodec::h264, [](auto& s) { s.gop = 60; }},
        {"fps", VideoCodec::h264, [](auto& s) { s.fps = 60; }},
        {"HEVC rate", VideoCodec::hevc, [](auto& s) { s.bitrate = 2'000'000; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Recorder recorder;
        auto s = settings(change.codec, 192, 108);
        auto backend = make(s, recorder);
        ASSERT_TRUE(backend);
        TestDecoder decoder(change.codec);
        for (int frame = 0; frame < 6; ++frame) {
            if (frame == 3) {
                change.apply(s);
                ASSERT_FALSE(backend->reconfigure(s));
            }
            ASSERT_EQ(backend->encode(TestDecoder::pattern(192, 108, frame), false), 0);
            ASSERT_EQ(recorder.outputs.size(), std::size_t(frame + 1));
            EXPECT_EQ(recorder.outputs.back().keyframe, frame == 0 || frame == 3) << frame;
            EXPECT_EQ(decoder.decode(recorder.outputs.back().bytes).size(), 1u) << frame;
        }
    }
}

TEST(VideoEncoderBackend, FailedChangeKeepsTheRunningSession) {
    for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
        Recorder recorder;
        auto s = settings(codec, 192, 108);
        auto backend = make(s, recorder);
        ASSERT_TRUE(backend);
        ASSERT_EQ(backend->encode(TestDecoder::pattern(192, 108, 0), false), 0);

        auto wrong = s;
        wrong.bitrate = -1;
        auto failure = backend->reconfigure(wrong);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->stage, VideoEncoderBackend::Failure::Stage::configure);
        EXPECT_EQ(failure->option, "b");
        EXPECT_LT(failure->status, 0);

        ASSERT_EQ(backend->encode(TestDecoder::pattern(192, 108, 1), false), 0);
        ASSERT_EQ(recorder.outputs.size(), 2u);
        EXPECT_FALSE(recorder.outputs[1].keyframe);
        TestDecoder decoder(codec);
        EXPECT_EQ(decoder.decode(recorder.outputs[0].bytes).size(), 1u);
        EXPECT_EQ(decoder.decode(recorder.outputs[1].bytes).size(), 1u);
    }
}

TEST(VideoEncoderBackend, ImpossibleSettingsFailAtTheirStage) {
    Recorder recorder;
    VideoEncoderBackend::Failure failure{};
    auto s = settings(VideoCodec::h264, 320, 240);
    s.maxBitrate = -5;
    EXPECT_FALSE(VideoEncoderBackend::create(s, recorder.handler(), failure));
    EXPECT_EQ(failure.stage, VideoEncoderBackend::Failure::Stage::configure);
    EXPECT_EQ(failure.option, "maxrate");

    s = settings(VideoCodec::h264, 1, 1);  // nothing left at the even size below
    EXPECT_FALSE(VideoEncoderBackend::create(s, recorder.handler(), failure));
    EXPECT_EQ(failure.stage, VideoEncoderBackend::Failure::Stage::open);
    EXPECT_LT(failure.status, 0);
}

TEST(VideoEncoderBackend, PicturesOfAnotherSizeAreRefused) {
    Recorder recorder;
    auto backend = make(settings(VideoCodec::h264, 320, 240), recorder);
    ASSERT_TRUE(backend);
    EXPECT_NE(backend->encode(TestDecoder::pattern(322, 240, 0), false), 0);
    EXPECT_NE(backend->encode(nullptr, false), 0);
    EXPECT_TRUE(recorder.outputs.empty());
    EXPECT_EQ(backend->encode(TestDecoder::pattern(320, 240, 0), false), 0);
    EXPECT_EQ(recorder.outputs.size(), 1u);
}

TEST(VideoEncoderBackend, StopHandsOutEverythingAndRefusesLaterPictures) {
    Recorder recorder;
    auto backend = make(settings(VideoCodec::h264, 320, 240), recorder);
    ASSERT_TRUE(backend);
    for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(backend->encode(TestDecoder::pattern(320, 240, frame), false), 0);
    backend->stop();
    EXPECT_EQ(recorder.outputs.size(), 5u);
    EXPECT_NE(backend->encode(TestDecoder::pattern(320, 240, 5), false), 0);
    backend->stop();
    EXPECT_EQ(recorder.outputs.size(), 5u);
}

// Each output is known by the number of the picture it encodes, also
// across a rebuilt session and when stop() drains.
TEST(VideoEncoderBackend, EveryOutputCarriesItsPicturesNumber) {
    Recorder recorder;
    auto backend = make(settings(VideoCodec::h264, 320, 240), recorder);
    ASSERT_TRUE(backend);
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t frame = 0; frame < 80; ++frame) {
        if (frame == 40) {
            ASSERT_FALSE(backend->reconfigure(settings(VideoCodec::h264, 320, 240 - 16)));
        }
        const int height = frame < 40 ? 240 : 240 - 16;
        auto picture = TestDecoder::pattern(320, height, static_cast<int>(frame));
        picture->numera(1000 + 7 * frame);
        numbers.push_back(1000 + 7 * frame);
        ASSERT_EQ(backend->encode(picture, frame % 25 == 3), 0);
    }
    backend->stop();
    std::vector<std::uint32_t> carried;
    for (const auto& output : recorder.outputs) carried.push_back(output.fotogramma);
    EXPECT_EQ(carried, numbers);
}

TEST(VideoEncoderBackend, HandlerRunsOutsideTheSessionLock) {
    // The handler calls back into the session; under the session's lock this
    // would deadlock.
    std::unique_ptr<VideoEncoderBackend> backend;
    auto s = settings(VideoCodec::h264, 192, 108);
    int outputs = 0;
    VideoEncoderBackend::Failure failure{};
    backend = VideoEncoderBackend::create(
        s,
        [&](const VideoEncoderBackend::Output&) {
            ++outputs;
            auto changed = s;
            changed.bitrate = 2'000'000 + outputs;
            EXPECT_FALSE(backend->reconfigure(changed));
        },
        failure);
    ASSERT_TRUE(backend);
    for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(backend->encode(TestDecoder::pattern(192, 108, frame), false), 0);
    EXPECT_EQ(outputs, 3);
}

TEST(VideoEncoderBackend, StopFromInsideTheHandlerReturnsAndTheDrainedOutputsFollow) {
    std::unique_ptr<VideoEncoderBackend> backend;
    std::vector<bool> keyframes;
    bool stopReturned = false;
    VideoEncoderBackend::Failure failure{};
    backend = VideoEncoderBackend::create(
        settings(VideoCodec::h264, 192, 108),
        [&](const VideoEncoderBackend::Output& output) {
            keyframes.push_back(output.keyframe);
            if (keyframes.size() == 2) {
                backend->stop();
                stopReturned = true;
            }
        },
        failure);
    ASSERT_TRUE(backend);
    for (int frame = 0; frame < 2; ++frame)
        ASSERT_EQ(backend->encode(TestDecoder::pattern(192, 108, frame), false), 0);
    EXPECT_TRUE(stopReturned);
    EXPECT_EQ(keyframes.size(), 2u);
    EXPECT_NE(backend->encode(TestDecoder::pattern(192, 108, 2), false), 0) << "stopped";
    EXPECT_EQ(keyframes.size(), 2u);
}

// A stop on another thread never waits for a hand-out in progress, and the
// handler never runs on two threads at once.
TEST(VideoEncoderBackend, StopElsewhereDoesNotWaitForTheHandOut) {
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false, release = false, left = false;
    int concurrent = 0, most = 0;
    std::vector<std::thread::id> threads;
    VideoEncoderBackend::Failure failure{};
    auto backend = VideoEncoderBackend::create(
        settings(VideoCodec::h264, 192, 108),
        [&](const VideoEncoderBackend::Output&) {
            std::unique_lock lock(mutex);
            most = std::max(most, ++concurrent);
            threads.push_back(std::this_thread::get_id());
            if (threads.size() == 1) {
                inside = true;
                changed.notify_all();
                changed.wait_for(lock, 10s, [&] { return release; });
                left = true;
            }
            --concurrent;
        },
        failure);
    ASSERT_TRUE(backend);
    std::thread encodeQueue([&] { EXPECT_EQ(backend->encode(TestDecoder::pattern(192, 108, 0), false), 0); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inside; }));
    }
    backend->stop();
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(left) << "stop() waited for the handler";
        release = true;
        changed.notify_all();
    }
    encodeQueue.join();
    EXPECT_EQ(most, 1);
    ASSERT_FALSE(threads.empty());
    for (const auto& id : threads) EXPECT_EQ(id, threads.front());
}

TEST(VideoEncoderBackend, FrameRateBelowOneCountsAsOne) {
    Recorder recorder;
    auto s = settings(VideoCodec::h264, 192, 108);
    s.fps = 0;
    auto backend = make(s, recorder);
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->encode(TestDecoder::pattern(192, 108, 0), false), 0);
    EXPECT_EQ(recorder.outputs.size(), 1u);
}

} // namespace
} // namespace orvanto
