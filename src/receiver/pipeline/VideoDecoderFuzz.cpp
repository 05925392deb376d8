#include "platform/log/Log.hpp"
#include "receiver/pipeline/VideoDecoder.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" {
#include <libavutil/cpu.h>
}

using orvanto::DetectedCodec;
using orvanto::VideoDecoder;

namespace {

// An input is a stream: frames separated by this marker.
constexpr std::string_view marker = "FRAME";

bool inside(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// What the analysis promises whatever the bytes: units inside the frame and
// never empty, slices and sets among the decodable units, and no codec
// change without a parameter set that tells it.
void checkAnalysis(std::span<const std::uint8_t> frame) {
    const auto units = VideoDecoder::nalUnits(frame);
    const bool tells = std::any_of(units.begin(), units.end(), [](auto unit) {
        return VideoDecoder::parameterSetCodec(unit) != DetectedCodec::unknown;
    });
    for (auto before : {DetectedCodec::unknown, DetectedCodec::h264, DetectedCodec::hevc}) {
        const auto analysis = VideoDecoder::analyseFrame(frame, before);
        if (analysis.decodable.size() > units.size() || analysis.slices.size() > analysis.decodable.size()) std::abort();
        for (auto unit : analysis.decodable) {
            if (unit.empty() || !inside(unit, frame)) std::abort();
        }
        if (!tells && analysis.codec != before) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "software", 1);
    // One core as far as libavcodec knows: sessions start without slice
    // threads, whose start and end would take most of each input's time.
    av_cpu_force_count(1);
    orvanto::Log::setOutput([](std::string_view) {});
    return 0;
}

// The frames go through analysis and the software decoder, one after the
// other as the reassembler hands them on; a stop after each input starts the
// next from a fresh stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static VideoDecoder decoder;
    static const bool handlerSet = [] {
        decoder.decodedHandler = [](std::shared_ptr<const orvanto::PixelBuffer> picture) {
            if (!picture || picture->width() < 1 || picture->height() < 1 ||
                std::int64_t(picture->width()) * picture->height() > 8192LL * 4352) {
                std::abort();
            }
        };
        return true;
    }();
    (void)handlerSet;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(input.find(marker, start), input.size());
        const std::span<const std::uint8_t> frame(data + start, end - start);
        checkAnalysis(frame);
        decoder.decode(frame);
        decoder.waitUntilDecoded();
        if (end == input.size()) break;
        start = end + marker.size();
    }
    decoder.stop();
    return 0;
}
