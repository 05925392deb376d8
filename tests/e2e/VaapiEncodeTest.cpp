// The encoder on the GPU, where this machine has one: with the setting on
// "hardware" every picture goes through VAAPI, and a decoder fed the stream
// shows each of them. Elsewhere the test skips and says why.

#include "platform/video/HardwareDecode.hpp"
#include "platform/video/TestDecoder.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/VideoEncoder.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include <va/va.h>
#include <va/va_drm.h>

namespace orvanto {
namespace {

// Whether the node lists an encoding entry point for one of the codec's profiles.
bool encodes(const std::string& node, VideoCodec codec) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool found = false;
    VADisplay display = vaGetDisplayDRM(fd);
    int major = 0, minor = 0;
    if (display && vaInitialize(display, &major, &minor) == VA_STATUS_SUCCESS) {
        const std::vector<VAProfile> profiles =
            codec == VideoCodec::hevc ? std::vector<VAProfile>{VAProfileHEVCMain}
                                      : std::vector<VAProfile>{VAProfileH264High, VAProfileH264Main,
                                                               VAProfileH264ConstrainedBaseline};
        for (VAProfile profile : profiles) {
            std::vector<VAEntrypoint> entrypoints(static_cast<std::size_t>(std::max(vaMaxNumEntrypoints(display), 1)));
            int count = 0;
            if (vaQueryConfigEntrypoints(display, profile, entrypoints.data(), &count) != VA_STATUS_SUCCESS) continue;
            for (int i = 0; i < count; ++i)
                found |= entrypoints[std::size_t(i)] == VAEntrypointEncSlice ||
                         entrypoints[std::size_t(i)] == VAEntrypointEncSliceLP;
        }
        vaTerminate(display);
    }
    ::close(fd);
    return found;
}

} // namespace

void PrintTo(VideoCodec codec, std::ostream* os) { *os << (codec == VideoCodec::hevc ? "HEVC" : "H.264"); }

namespace {

class VaapiEncode : public ::testing::TestWithParam<VideoCodec> {
protected:
    void SetUp() override {
        isolateSettings();
        SenderConfig::codecDiSessione = std::nullopt;
        ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "hardware", 1);
        ::setenv("ORVANTO_CODEC", GetParam() == VideoCodec::hevc ? "hevc" : "h264", 1);
    }
    void TearDown() override {
        ::unsetenv("ORVANTO_ACCELERAZIONE_VIDEO");
        ::unsetenv("ORVANTO_CODEC");
    }
};

TEST_P(VaapiEncode, EveryPictureComesOutOfTheGpuAndDecodes) {
    const VideoCodec codec = GetParam();
    const std::string node = HardwareDecode::renderNode();
    if (node.empty()) GTEST_SKIP() << "no VAAPI render node answers on this machine (no GPU)";
    if (!encodes(node, codec)) GTEST_SKIP() << node << " offers no encoding of this codec";

    CapturedLog log;
    constexpr int width = 640, height = 368, frames = 30;
    auto encoder = VideoEncoder::create(width, height);
    std::vector<std::vector<std::uint8_t>> encoded;
    encoder->createSession({8'000'000, 12'000'000, 30, 30, "vaapi"},
                           [&](std::span<const std::uint8_t> bytes, bool) { encoded.emplace_back(bytes.begin(), bytes.end()); });
    for (int frame = 0; frame < frames; ++frame)
        encoder->encode({TestDecoder::pattern(width, height, frame), std::chrono::milliseconds(33 * frame),
                         std::chrono::milliseconds(33)});
    encoder->stop();
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("VAAPI non riuscito"), std::string::npos) << line;
    EXPECT_EQ(encoder->rifiutiNuovi(), 0);

    TestDecoder decoder(codec);
    std::vector<TestDecoder::Picture> pictures;
    for (const auto& unit : encoded) {
        auto decoded = decoder.decode(unit);
        pictures.insert(pictures.end(), decoded.begin(), decoded.end());
    }
    auto flushed = decoder.flush();
    pictures.insert(pictures.end(), flushed.begin(), flushed.end());
    ASSERT_EQ(pictures.size(), std::size_t(frames));
    for (int frame = 0; frame < frames; ++frame)
        EXPECT_GE(TestDecoder::psnr(*TestDecoder::pattern(width, height, frame), pictures[std::size_t(frame)]), 30.0)
            << "picture " << frame;
}

INSTANTIATE_TEST_SUITE_P(Codecs, VaapiEncode, ::testing::Values(VideoCodec::h264, VideoCodec::hevc),
                         [](const auto& info) { return info.param == VideoCodec::hevc ? "HEVC" : "H264"; });

} // namespace
} // namespace orvanto
