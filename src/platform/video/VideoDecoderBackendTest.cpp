#include "platform/video/VideoDecoderBackend.hpp"

#include "platform/defaults/TestChild.hpp"
#include "platform/video/FakeVideoDecoderBackend.hpp"
#include "platform/video/LibavLog.hpp"
#include "platform/video/TestStream.hpp"
#include "support/CapturedLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <set>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace orvanto {
namespace {

using ::testing::HasSubstr;
using Script = FakeVideoDecoderBackend::Script;

int countLines(const std::vector<std::string>& lines, const std::string& text) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A machine whose hardware is the script's double (or none that opens).
VideoDecoderBackend::Machine machine(VideoAcceleration acceleration, std::string node, bool decodes,
                                     std::shared_ptr<Script> hardware, int* hardwareOpened = nullptr) {
    VideoDecoderBackend::Machine m;
    m.acceleration = [acceleration] { return acceleration; };
    m.renderNode = [node] { return node; };
    m.hardwareDecodes = [decodes](VideoCodec) { return decodes; };
    m.openHardware = [hardware, hardwareOpened](VideoCodec, const std::string&, VideoDecoderBackend::Failure& failure)
        -> std::unique_ptr<VideoDecoderBackend> {
        if (hardwareOpened) ++*hardwareOpened;
        if (!hardware) {
            failure = {AVERROR(EIO), false};
            return nullptr;
        }
        return std::make_unique<FakeVideoDecoderBackend>(hardware);
    };
    return m;
}

// The child processes of these tests: the software line is once per process.
const bool childRan = [] {
    const char* role = TestChild::role();
    if (!role) return false;
    if (std::string_view(role) == "corrupt-stream") {
        // libav writes to standard error by itself: the parent reads both.
        ::dup2(STDOUT_FILENO, STDERR_FILENO);
        const auto units = TestStream::encode(VideoCodec::h264, 320, 180, 30, 30);
        VideoDecoderBackend::Failure failure{};
        auto backend = VideoDecoderBackend::create(VideoCodec::h264, failure,
                                                   machine(VideoAcceleration::software, "", false, nullptr));
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t seed = 7;
        for (int round = 0; round < 20; ++round) {
            for (auto unit : units) {
                // The sender's datagrams mutated on the way: bytes past the
                // parameter sets overwritten.
                for (std::size_t i = unit.bytes.size() / 3; i < unit.bytes.size(); i += 7) {
                    seed = seed * 1103515245u + 12345u;
                    unit.bytes[i] = static_cast<std::uint8_t>(seed >> 16);
                }
                if (backend) backend->decode(unit.bytes, [](const VideoDecoderBackend::Output&) {});
            }
        }
        std::printf("seconds %.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (std::string_view(role) == "software-line") {
        for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc, VideoCodec::h264}) {
            VideoDecoderBackend::Failure failure{};
            auto backend = VideoDecoderBackend::create(
                codec, failure, machine(VideoAcceleration::automatic, "", false, nullptr));
            std::printf("made %s\n", backend ? backend->decoderName().c_str() : "nothing");
        }
    }
    std::fflush(stdout);
    ::_exit(0);
}();

struct Decoded {
    std::vector<VideoDecoderBackend::Output> outputs;
    VideoDecoderBackend::OutputHandler handler() {
        return [this](const VideoDecoderBackend::Output& output) { outputs.push_back(output); };
    }
};

class Codecs : public ::testing::TestWithParam<VideoCodec> {};

TEST_P(Codecs, SoftwareGivesEachPictureDuringItsOwnCallAsNv12) {
    const VideoCodec codec = GetParam();
    // An odd size: the encoder makes the even size below, cropped in the stream.
    const int width = codec == VideoCodec::hevc ? 331 : 651;
    const int height = codec == VideoCodec::hevc ? 181 : 361;
    const auto stream = TestStream::encode(codec, width, height, 20, 8);
    VideoDecoderBackend::Failure failure{};
    auto backend = VideoDecoderBackend::openSoftware(codec, failure);
    ASSERT_TRUE(backend) << failure.status;
    EXPECT_EQ(backend->decoderName(), codec == VideoCodec::hevc ? "hevc" : "h264");

    // Every picture is kept: a held buffer must never be written again.
    Decoded decoded;
    for (const auto& unit : stream) {
        const std::size_t before = decoded.outputs.size();
        ASSERT_EQ(backend->decode(unit.bytes, decoded.handler()), 0);
        ASSERT_EQ(decoded.outputs.size(), before + 1) << "unit " << unit.frame;
    }
    for (const auto& unit : stream) {
        const auto& output = decoded.outputs[std::size_t(unit.frame)];
        ASSERT_EQ(output.status, 0);
        ASSERT_TRUE(output.picture);
        EXPECT_EQ(output.picture->width(), width & ~1);
        EXPECT_EQ(output.picture->height(), height & ~1);
        EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(width, height, unit.frame), *output.picture), 35.0)
            << "picture " << unit.frame;
    }

    // Let go at once, as the slot does: the pool hands the same few buffers round.
    std::set<const std::uint8_t*> buffers;
    for (int round = 0; round < 3; ++round) {
        for (const auto& unit : stream) {
            backend->decode(unit.bytes, [&](const VideoDecoderBackend::Output& output) {
                if (output.picture) buffers.insert(output.picture->luma());
            });
        }
    }
    EXPECT_LE(buffers.size(), 2u);
}

// The slot and the renderer hold pictures on other threads and let them go
// there: a buffer is written again only once its last holder let it go.
TEST_P(Codecs, PicturesHeldOnAnotherThreadAreNeverWrittenAgain) {
    const VideoCodec codec = GetParam();
    const auto stream = TestStream::encode(codec, 320, 180, 40, 10);
    VideoDecoderBackend::Failure failure{};
    auto backend = VideoDecoderBackend::openSoftware(codec, failure);
    ASSERT_TRUE(backend);

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::pair<int, std::shared_ptr<const PixelBuffer>>> handed;
    bool finished = false;
    std::vector<double> quality;
    std::thread holder([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return finished || !handed.empty(); });
            if (handed.empty()) return;
            auto [frame, picture] = std::move(handed.front());
            handed.pop_front();
            lock.unlock();
            // Slower than the decoder: buffers are held while it goes on.
            quality.push_back(TestDecoder::psnr(*TestDecoder::pattern(320, 180, frame), *picture));
        }
    });
    for (const auto& unit : stream) {
        backend->decode(unit.bytes, [&](const VideoDecoderBackend::Output& output) {
            std::lock_guard guard(mutex);
            handed.emplace_back(unit.frame, output.picture);
            ready.notify_one();
        });
    }
    {
        std::lock_guard guard(mutex);
        finished = true;
        ready.notify_one();
    }
    holder.join();
    ASSERT_EQ(quality.size(), stream.size());
    for (std::size_t i = 0; i < quality.size(); ++i) EXPECT_GE(quality[i], 35.0) << "picture " << i;
}

TEST_P(Codecs, StreamSizeIsTheCroppedSizeThatAKeyframeDeclares) {
    const VideoCodec codec = GetParam();
    // 1080 rows are coded as 1088 and cropped.
    const auto big = TestStream::encode(codec, 1920, 1080, 2, 15);
    int width = -1;
    int height = -1;
    EXPECT_EQ(VideoDecoderBackend::streamSize(codec, big[0].bytes, width, height), 0);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);

    const auto odd = TestStream::encode(codec, 322, 182, 1, 15);
    EXPECT_EQ(VideoDecoderBackend::streamSize(codec, odd[0].bytes, width, height), 0);
    EXPECT_EQ(width, 322);
    EXPECT_EQ(height, 182);

    // Without parameter sets there is no size to read.
    for (const auto& bytes : {big[1].bytes, std::vector<std::uint8_t>{0, 0, 0, 1, 0x67, 0xff, 0xff},
                              std::vector<std::uint8_t>{}}) {
        EXPECT_LT(VideoDecoderBackend::streamSize(codec, bytes, width, height), 0);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
}

// Bytes of a P-frame of four slices overwritten on the way, later slices'
// headers among them: libavcodec conceals the damage, and on slice threads
// marks nothing on the picture, but it says so. That picture is not handed
// out; those before it and the next keyframe's are.
TEST_P(Codecs, APictureNotDecodedWholeIsNotHandedOut) {
    const VideoCodec codec = GetParam();
    // One encoding thread: the stream, and so what the damage hits, is the
    // same whatever the machine's cores.
    auto stream = TestStream::encodeWith(codec, 640, 360, 16, 8,
                                         codec == VideoCodec::hevc ? "pools=1:frame-threads=1:slices=4" : "threads=1:slices=4");
    std::uint32_t seed = 7;
    auto& damaged = stream[5].bytes;
    for (std::size_t i = damaged.size() / 3; i < damaged.size(); i += 7) {
        seed = seed * 1103515245u + 12345u;
        damaged[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    VideoDecoderBackend::Failure failure{};
    auto backend = VideoDecoderBackend::openSoftware(codec, failure);
    ASSERT_TRUE(backend) << failure.status;
    for (const auto& unit : stream) {
        if (unit.frame > 5 && !unit.keyframe) continue;
        Decoded decoded;
        const int status = backend->decode(unit.bytes, decoded.handler());
        if (unit.frame == 5) {
            // Refused whole, or decoded and held back: no picture either way.
            if (status == 0) {
                ASSERT_EQ(decoded.outputs.size(), 1u);
                EXPECT_EQ(decoded.outputs.front().status, AVERROR_INVALIDDATA);
            }
            for (const auto& output : decoded.outputs)
                EXPECT_FALSE(output.picture) << "the damaged picture was handed out";
            continue;
        }
        ASSERT_EQ(status, 0) << "unit " << unit.frame;
        ASSERT_EQ(decoded.outputs.size(), 1u) << "unit " << unit.frame;
        const auto& output = decoded.outputs.front();
        ASSERT_EQ(output.status, 0) << "unit " << unit.frame;
        ASSERT_TRUE(output.picture);
        EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(640, 360, unit.frame), *output.picture), 35.0)
            << "picture " << unit.frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, Codecs, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& info) { return info.param == VideoCodec::hevc ? "HEVC" : "H264"; });

// Sizes come from the network: a stream may declare 8K, and no more.
TEST(VideoDecoderBackendSoftware, PicturesAboveEightKAreNeverMade) {
    struct Case {
        int width, height;
        bool decodes;
    };
    for (const Case& c : {Case{8192, 4352, true}, Case{8448, 4352, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto stream = TestStream::encode(VideoCodec::h264, c.width, c.height, 1, 15);
        VideoDecoderBackend::Failure failure{};
        auto backend = VideoDecoderBackend::openSoftware(VideoCodec::h264, failure);
        ASSERT_TRUE(backend);
        std::vector<VideoDecoderBackend::Output> outputs;
        const int status = backend->decode(stream[0].bytes, [&](const auto& output) { outputs.push_back(output); });
        const bool made = status == 0 && outputs.size() == 1 && outputs[0].picture;
        EXPECT_EQ(made, c.decodes) << status;
        if (made) {
            EXPECT_EQ(outputs[0].picture->width(), c.width);
        }
    }
}

TEST(VideoDecoderBackendChoice, HardwareWhereTheSettingAndTheRenderNodeAllowIt) {
    struct Case {
        const char* name;
        VideoAcceleration acceleration;
        const char* node;
        bool decodes;
        bool hardwareOpens;
        const char* expectedDecoder;  // null: no session
        int expectedHardwareOpens;
    };
    const Case cases[] = {
        {"auto, VAAPI decodes", VideoAcceleration::automatic, "/dev/dri/renderD128", true, true, "fake-vaapi", 1},
        {"auto, no render node", VideoAcceleration::automatic, "", true, true, "h264", 0},
        {"auto, node without the codec", VideoAcceleration::automatic, "/dev/dri/renderD128", false, true, "h264", 0},
        {"auto, VAAPI fails to open", VideoAcceleration::automatic, "/dev/dri/renderD128", true, false, "h264", 1},
        {"software", VideoAcceleration::software, "/dev/dri/renderD128", true, true, "h264", 0},
        {"hardware, VAAPI decodes", VideoAcceleration::hardware, "/dev/dri/renderD128", true, true, "fake-vaapi", 1},
        {"hardware, no render node", VideoAcceleration::hardware, "", true, true, nullptr, 0},
        {"hardware, VAAPI fails to open", VideoAcceleration::hardware, "/dev/dri/renderD128", true, false, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto script = std::make_shared<Script>();
        script->name = "fake-vaapi";
        int opened = 0;
        CapturedLog log;
        VideoDecoderBackend::Failure failure{};
        auto backend = VideoDecoderBackend::create(
            VideoCodec::h264, failure,
            machine(c.acceleration, c.node, c.decodes, c.hardwareOpens ? script : nullptr, &opened));
        EXPECT_EQ(opened, c.expectedHardwareOpens);
        if (!c.expectedDecoder) {
            EXPECT_FALSE(backend);
            EXPECT_LT(failure.status, 0);
            EXPECT_EQ(countLines(log.lines(), "❌ accelerazione video \"hardware\" richiesta, ma "), 1);
            continue;
        }
        ASSERT_TRUE(backend);
        EXPECT_EQ(backend->decoderName(), c.expectedDecoder);
    }
}

// A VAAPI session that fails while decoding hands over to software once;
// bad data in the stream is no reason to.
TEST(VideoDecoderBackendChoice, AVaapiSessionThatFailsFallsBackToSoftwareOnce) {
    const auto stream = TestStream::encode(VideoCodec::h264, 320, 180, 12, 5);
    for (auto acceleration : {VideoAcceleration::automatic, VideoAcceleration::hardware}) {
        const bool automatic = acceleration == VideoAcceleration::automatic;
        SCOPED_TRACE(automatic ? "auto" : "hardware");
        auto script = std::make_shared<Script>();
        script->name = "fake-vaapi";
        script->refusal = [](int n) { return n == 1 ? AVERROR_INVALIDDATA : n >= 3 ? AVERROR(EIO) : 0; };
        CapturedLog log;
        VideoDecoderBackend::Failure failure{};
        auto backend = VideoDecoderBackend::create(
            VideoCodec::h264, failure, machine(acceleration, "/dev/dri/renderD128", true, script));
        ASSERT_TRUE(backend);

        std::vector<int> statuses;
        std::vector<VideoDecoderBackend::Output> outputs;
        for (const auto& unit : stream) {
            statuses.push_back(backend->decode(unit.bytes, [&](const auto& output) { outputs.push_back(output); }));
        }
        EXPECT_EQ(statuses[1], AVERROR_INVALIDDATA);
        if (!automatic) {
            EXPECT_EQ(statuses.back(), AVERROR(EIO));
            EXPECT_EQ(backend->decoderName(), "fake-vaapi");
            EXPECT_EQ(countLines(log.lines(), "VAAPI non decodifica più"), 0);
            continue;
        }
        EXPECT_EQ(countLines(log.lines(), "⚠️ VAAPI non decodifica più (" + VideoDecoderBackend::errorName(AVERROR(EIO)) +
                                              ") — passo al decoder software h264"),
                  1);
        EXPECT_EQ(backend->decoderName(), "h264");
        // The double saw units 0 to 3 only; from the next keyframe (5) on,
        // software gives the stream's own pictures.
        EXPECT_EQ(script->units().size(), 4u);
        int real = 0;
        for (const auto& output : outputs) {
            if (!output.picture || output.picture->width() != 320) continue;
            EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(320, 180, 5 + real), *output.picture), 35.0);
            ++real;
        }
        EXPECT_EQ(real, 7);
    }
}

TEST(VideoDecoderBackendChoice, WithoutARenderNodeTheSoftwareLineAppearsOncePerProcess) {
    TestChild child({"ORVANTO_TEST_CHILD=software-line"});
    const auto result = child.finish();
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(result.output.substr(start, end - start));
    }
    EXPECT_EQ(countLines(lines, "made h264"), 2) << result.output;
    EXPECT_EQ(countLines(lines, "made hevc"), 1) << result.output;
    EXPECT_EQ(countLines(lines, "ℹ️ nessun decoder hardware (nessun render node VAAPI) — decodifica software con h264"),
              1)
        << result.output;
}

TEST(VideoDecoderBackendVaapi, DecodesOnTheMachinesRenderNode) {
    const std::string node = HardwareDecode::renderNode();
    if (node.empty() || !HardwareDecode::supports(VideoCodec::h264)) {
        GTEST_SKIP() << "no VAAPI render node that decodes H.264 on this machine";
    }
    const auto stream = TestStream::encode(VideoCodec::h264, 640, 360, 10, 5);
    VideoDecoderBackend::Failure failure{};
    auto backend = VideoDecoderBackend::openVaapi(VideoCodec::h264, node, failure);
    ASSERT_TRUE(backend) << VideoDecoderBackend::errorName(failure.status);
    for (const auto& unit : stream) {
        int pictures = 0;
        ASSERT_EQ(backend->decode(unit.bytes,
                                  [&](const auto& output) {
                                      ASSERT_TRUE(output.picture) << output.status;
                                      EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(640, 360, unit.frame),
                                                                  *output.picture),
                                                35.0);
                                      ++pictures;
                                  }),
                  0);
        EXPECT_EQ(pictures, 1);
    }
}

// A corrupt stream makes libavcodec complain for every unit: its lines
// come into our log, errors only and within the limit, and nothing of it
// reaches standard error on its own.
TEST(VideoDecoderBackendLog, ACorruptStreamSpeaksThroughOurLogWithinTheLimit) {
    TestChild child({"ORVANTO_TEST_CHILD=corrupt-stream", "ORVANTO_ACCELERAZIONE_VIDEO=software"});
    const auto result = child.finish();
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < result.output.size();) {
        const auto end = result.output.find('\n', at);
        lines.push_back(result.output.substr(at, end - at));
        at = end == std::string::npos ? result.output.size() : end + 1;
    }
    double seconds = -1;
    for (const auto& line : lines) std::sscanf(line.c_str(), "seconds %lf", &seconds);
    ASSERT_GE(seconds, 0) << result.output;
    int ours = 0, bare = 0;
    for (const auto& line : lines) {
        if (line.find("[libavcodec]") != std::string::npos)
            ++ours;
        else if (line.find(" @ 0x") != std::string::npos)
            ++bare;
    }
    EXPECT_EQ(bare, 0) << result.output;
    EXPECT_GE(ours, 1) << result.output;
    // Each second's lines, and the count of those held back before the next.
    EXPECT_LE(ours, (LibavLog::righePerSecondo + 1) * (static_cast<int>(seconds) + 1)) << result.output;
}

} // namespace
} // namespace orvanto
