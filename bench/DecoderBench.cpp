// The receiver's decoding against the bare libavcodec calls, on the same
// access units: 300 frames of 1920×1080 H.264 made by our encoder with the
// wired profile's settings, and 120 frames of 1280×720 HEVC.
//
// Ours: VideoDecoder as the receiver runs it (the frame handed from the
// calling thread to the decode queue, analysis, the software backend, NV12
// pictures handed out), fed with at most four frames in flight. Bare: one
// libavcodec context with the same thread settings, send and receive on the
// same units, pictures left where the decoder put them.
//
// Prints frames per second of each and their ratio. Aims (reported, not
// enforced): ours at least 0.85 of bare, and 1080p H.264 well above 60 fps.
#include "platform/video/TestDecoder.hpp"
#include "receiver/pipeline/VideoDecoder.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/VideoEncoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace orvanto;

namespace {

struct Stream {
    VideoCodec codec;
    std::vector<std::vector<std::uint8_t>> units;
};

Stream encode(VideoCodec codec, int width, int height, int frames) {
    ::setenv("ORVANTO_CODEC", codec == VideoCodec::hevc ? "hevc" : "h264", 1);
    // A moving picture, repeating every 60 frames.
    std::vector<std::shared_ptr<PixelBuffer>> pictures;
    for (int i = 0; i < std::min(frames, 60); ++i) pictures.push_back(TestDecoder::pattern(width, height, i));
    Stream stream{codec, {}};
    auto encoder = VideoEncoder::create(width, height);
    encoder->createSession(SenderConfig::profile(NetworkInterfaceKind::ethernet),
                           [&](std::span<const std::uint8_t> bytes, bool) { stream.units.emplace_back(bytes.begin(), bytes.end()); });
    for (int i = 0; i < frames; ++i) {
        encoder->encode({pictures[std::size_t(i) % pictures.size()], std::chrono::milliseconds(16 * i), std::nullopt});
    }
    encoder->stop();
    return stream;
}

const Stream& h264() {
    static const Stream stream = encode(VideoCodec::h264, 1920, 1080, 300);
    return stream;
}

const Stream& hevc() {
    static const Stream stream = encode(VideoCodec::hevc, 1280, 720, 120);
    return stream;
}

void decodeOurs(benchmark::State& state, const Stream& (*make)()) {
    const Stream& stream = make();
    ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "software", 1);
    std::int64_t frames = 0;
    for (auto _ : state) {
        VideoDecoder decoder;
        std::mutex mutex;
        std::condition_variable more;
        std::int64_t decoded = 0;
        decoder.decodedHandler = [&](std::shared_ptr<const PixelBuffer>) {
            std::lock_guard guard(mutex);
            ++decoded;
            more.notify_one();
        };
        for (std::size_t i = 0; i < stream.units.size(); ++i) {
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [&] { return std::int64_t(i) - decoded < 4; });
            }
            decoder.decode(stream.units[i]);
        }
        decoder.waitUntilDecoded();
        if (decoder.decodedCount() != std::int64_t(stream.units.size())) {
            state.SkipWithError("not every frame decoded");
            return;
        }
        frames += std::int64_t(stream.units.size());
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void decodeBare(benchmark::State& state, const Stream& (*make)()) {
    const Stream& stream = make();
    const AVCodec* codec = avcodec_find_decoder_by_name(stream.codec == VideoCodec::hevc ? "hevc" : "h264");
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t frames = 0;
    for (auto _ : state) {
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->thread_type = FF_THREAD_SLICE;
        ctx->thread_count = 0;
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            state.SkipWithError("no decoder");
            return;
        }
        std::int64_t decoded = 0;
        for (const auto& unit : stream.units) {
            av_new_packet(packet, int(unit.size()));
            std::memcpy(packet->data, unit.data(), unit.size());
            avcodec_send_packet(ctx, packet);
            av_packet_unref(packet);
            while (avcodec_receive_frame(ctx, frame) == 0) {
                ++decoded;
                av_frame_unref(frame);
            }
        }
        avcodec_free_context(&ctx);
        if (decoded != std::int64_t(stream.units.size())) {
            state.SkipWithError("not every frame decoded");
            return;
        }
        frames += decoded;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    struct Entry {
        const char* name;
        void (*function)(benchmark::State&, const Stream& (*)());
        const Stream& (*stream)();
    };
    const Entry entries[] = {{"decode/ours/h264-1080p", decodeOurs, h264},
                             {"decode/libavcodec/h264-1080p", decodeBare, h264},
                             {"decode/ours/hevc-720p", decodeOurs, hevc},
                             {"decode/libavcodec/hevc-720p", decodeBare, hevc}};
    for (const Entry& entry : entries) {
        benchmark::RegisterBenchmark(entry.name, entry.function, entry.stream)
            ->Iterations(1)
            ->Repetitions(5)
            ->ComputeStatistics("min", minimum)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nfastest of five runs, frames per second:\n");
    for (auto [label, frames] : {std::pair{"h264-1080p", 300}, {"hevc-720p", 120}}) {
        auto ours = reporter.times.find(std::string("decode/ours/") + label);
        auto bare = reporter.times.find(std::string("decode/libavcodec/") + label);
        if (ours == reporter.times.end() || bare == reporter.times.end() || ours->second <= 0) continue;
        // The times are of one whole stream, in milliseconds.
        const double oursFps = frames * 1000.0 / ours->second;
        const double bareFps = frames * 1000.0 / bare->second;
        std::printf("  %-11s ours %6.1f · bare libavcodec %6.1f · ratio %.3f (aim: at least 0.85)\n", label, oursFps,
                    bareFps, oursFps / bareFps);
    }
    return 0;
}
