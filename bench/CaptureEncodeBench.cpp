// The sender's first steps at 1920×1080 with the wired profile's settings.
//
// Encode only: VideoEncoder (libx264 through our backend, start codes
// rewritten) against the bare libavcodec calls with the same options, on the
// same moving NV12 pictures. Prints the ratio; the aim is at most 1.05.
//
// Capture + conversion + encode: on one private Xvfb at 1920×1080 (or the
// server named by ORVANTO_BENCH_DISPLAY) whose picture scrolls all the time,
// our X11 capture (on its queue) handing the newest picture to VideoEncoder
// (on its own queue, as the sender does) against `ffmpeg -f x11grab` with
// libx264 at the same preset, tune, profile, bit rates, GOP and declared
// frame rate, over the same number of frames, both asked for 1000 fps so
// that neither is paced. Prints both rates, their ratio (aim: at least 1)
// and our per-frame time from capture to encoded output (aim: every frame
// within 16.7 ms).
#include "platform/capture/CaptureStream.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/video/TestDecoder.hpp"
#include "sender/pipeline/LatestFrameEncodePump.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/VideoEncoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <utility>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

extern char** environ;

using namespace orvanto;

namespace {

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int frames = 600;

EncoderProfile wiredProfile() { return SenderConfig::profile(NetworkInterfaceKind::ethernet); }

const std::vector<std::shared_ptr<PixelBuffer>>& pictures() {
    static const auto set = [] {
        std::vector<std::shared_ptr<PixelBuffer>> all;
        for (int i = 0; i < 16; ++i) all.push_back(TestDecoder::pattern(width, height, 4 * i));
        return all;
    }();
    return set;
}

// --- Encode only ------------------------------------------------------------

void encodeOurs(benchmark::State& state) {
    ::setenv("ORVANTO_CODEC", "h264", 1);
    auto encoder = VideoEncoder::create(width, height);
    std::size_t bytes = 0;
    encoder->createSession(wiredProfile(), [&](std::span<const std::uint8_t> out, bool) { bytes += out.size(); });
    int i = 0;
    for (auto _ : state) {
        encoder->encode({pictures()[std::size_t(i % 16)], std::chrono::milliseconds(33 * i), std::nullopt});
        ++i;
    }
    encoder->stop();
    state.counters["kB/frame"] = double(bytes) / 1000 / double(i);
}

void encodeBare(benchmark::State& state) {
    const EncoderProfile profile = wiredProfile();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_NV12;
    ctx->time_base = {1, int(profile.fps)};
    ctx->framerate = {int(profile.fps), 1};
    ctx->max_b_frames = 0;
    ctx->gop_size = int(profile.gop);
    ctx->bit_rate = profile.bitrate;
    ctx->rc_max_rate = profile.maxBitrate;
    ctx->rc_buffer_size = int(profile.maxBitrate);
    av_opt_set(ctx->priv_data, "preset", "superfast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", "high", 0);
    av_opt_set(ctx->priv_data, "coder", "cabac", 0);
    av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("libx264 cannot be opened");
        return;
    }
    // Pictures already in libavcodec's own buffers: the bare path at its best.
    std::vector<AVFrame*> frameSet;
    for (const auto& picture : pictures()) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_NV12;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        for (int y = 0; y < height; ++y)
            std::copy_n(picture->luma() + y * picture->lumaStride(), width, frame->data[0] + y * frame->linesize[0]);
        for (int y = 0; y < height / 2; ++y)
            std::copy_n(picture->chroma() + y * picture->chromaStride(), width,
                        frame->data[1] + y * frame->linesize[1]);
        frameSet.push_back(frame);
    }
    AVPacket* packet = av_packet_alloc();
    std::size_t bytes = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        AVFrame* frame = frameSet[std::size_t(i % 16)];
        frame->pts = i++;
        avcodec_send_frame(ctx, frame);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            bytes += std::size_t(packet->size);
            av_packet_unref(packet);
        }
    }
    state.counters["kB/frame"] = double(bytes) / 1000 / double(i);
    av_packet_free(&packet);
    for (AVFrame* frame : frameSet) av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred)
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

double minimum(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// --- Capture + conversion + encode -----------------------------------------

// Keeps the whole monitor changing: a texture twice the screen's width is
// kept in a pixmap on the server and copied onto the root window one step
// further along every few milliseconds, as a scrolling page would be.
class Scroller {
public:
    explicit Scroller(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        pixmap_ = xcb_generate_id(c_);
        xcb_create_pixmap(c_, screen->root_depth, pixmap_, root_, 2 * width, height);
        gc_ = xcb_generate_id(c_);
        std::uint32_t noExposures = 0;
        xcb_create_gc(c_, gc_, root_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
        std::vector<std::uint32_t> strip;
        const int rows = 16;
        for (int top = 0; top < height; top += rows) {
            strip.assign(std::size_t(2 * width * rows), 0);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < 2 * width; ++x) strip[std::size_t(y * 2 * width + x)] = texel(x % width, top + y);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap_, gc_, 2 * width, rows, 0, std::int16_t(top), 0,
                          24, std::uint32_t(strip.size() * 4), reinterpret_cast<const std::uint8_t*>(strip.data()));
        }
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this] { run(); });
    }
    ~Scroller() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(c_);
    }
    bool ok() const { return thread_.joinable(); }

private:
    static std::uint32_t texel(int x, int y) {
        auto channel = [](double v) { return std::uint32_t(std::lround(128 + 100 * v)); };
        double detail = ((x / 8 + y / 8) % 2) * 0.15;
        return channel(std::sin(x / 41.0) * 0.8 + detail) << 16 | channel(std::cos(y / 23.0) * 0.8 - detail) << 8 |
               channel(std::sin((x + y) / 67.0) * 0.8);
    }
    void run() {
        for (int step = 0; !stop_; ++step) {
            xcb_copy_area(c_, pixmap_, root_, gc_, std::int16_t((step * 4) % width), 0, 0, 0, width, height);
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

struct OurRun {
    double fps = 0;
    std::vector<double> millis;  // capture instant to encoded output, per frame
};

OurRun runOurs(const std::string& display) {
    auto monitors = Displays::x11(display)->list();
    CaptureConfig config;
    config.displayID = monitors.at(0).id;
    config.width = width;
    config.height = height;
    config.frameRate = 1000;
    config.queueDepth = int(SenderConfig::queueDepth());
    config.showsCursor = false;

    ::setenv("ORVANTO_CODEC", "h264", 1);
    auto encoder = VideoEncoder::create(width, height);
    encoder->createSession(wiredProfile(), [](std::span<const std::uint8_t>, bool) {});

    const int warmUp = 30;
    OurRun result;
    std::mutex mutex;
    std::condition_variable done;
    int counted = 0;
    std::chrono::steady_clock::time_point first, last;
    // As in the sender: the capture delivers on its queue and a newest-frame
    // hand-off feeds the encoder on its own, so that the next picture is
    // read and converted while this one is encoded. A frame replaced while
    // waiting is not encoded, and not counted.
    DispatchQueue queue("orvanto.capture");
    DispatchQueue encodeQueue("orvanto.encode");
    auto pump = LatestFrameEncodePump::create(encodeQueue, [&](const SampleBuffer& frame) {
        SampleBuffer sample = frame;
        encoder->encode(sample);
        auto now = std::chrono::steady_clock::now();
        const auto captured = *sample.presentationTime;
        // Back to the capture's pool before the next picture is awaited.
        sample = {};
        std::lock_guard guard(mutex);
        // A picture already waiting when the count was reached.
        if (counted >= warmUp + frames) return;
        if (++counted == warmUp) first = now;
        if (counted > warmUp)
            result.millis.push_back(std::chrono::duration<double, std::milli>(now.time_since_epoch() - captured).count());
        if (counted == warmUp + frames) {
            last = now;
            done.notify_all();
        }
    });
    CaptureStream::Handlers handlers;
    handlers.onSample = [&](const CapturedSample& sample) {
        if (sample.status != FrameStatus::complete) return;
        {
            std::lock_guard guard(mutex);
            if (counted >= warmUp + frames) return;
        }
        pump->offer(sample.buffer);
    };
    auto stream = queue.sync([&] { return X11Capture::factory(display)(config, queue, handlers); });
    queue.sync([&] { stream->start(); });
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return counted >= warmUp + frames; });
    }
    queue.sync([&] {
        stream->stop();
        stream.reset();
    });
    pump->annulla();
    encodeQueue.sync([] {});
    encoder->stop();
    result.fps = frames / std::chrono::duration<double>(last - first).count();
    return result;
}

// ffmpeg's own measure of its transcoding time ("rtime" of -benchmark), so
// that its start-up is left out as ours is.
double runFfmpeg(const std::string& display) {
    const EncoderProfile profile = wiredProfile();
    const std::string fps = std::to_string(profile.fps);
    std::vector<std::string> argv = {
        "ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-benchmark",
        "-f", "x11grab", "-framerate", "1000", "-draw_mouse", "0",
        "-video_size", std::to_string(width) + "x" + std::to_string(height), "-i", display + "+0,0",
        // Timestamps at the declared rate, as ours are, so that both rate
        // controls give each frame the same share of the bit rate.
        "-vf", "settb=1/" + fps + ",setpts=N", "-fps_mode", "passthrough", "-r", fps,
        "-frames:v", std::to_string(frames), "-pix_fmt", "nv12",
        "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency", "-profile:v", "high", "-coder", "cabac",
        "-bf", "0", "-g", std::to_string(profile.gop), "-b:v", std::to_string(profile.bitrate),
        "-maxrate", std::to_string(profile.maxBitrate), "-bufsize", std::to_string(profile.maxBitrate),
        "-f", "null", "-"};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed:\n%s\n", text.c_str());
        return 0;
    }
    auto at = text.find("rtime=");
    if (at == std::string::npos) return 0;
    return frames / std::atof(text.c_str() + at + 6);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

void captureAndEncode() {
    std::optional<TestXServer> server;
    std::string display;
    if (const char* named = std::getenv("ORVANTO_BENCH_DISPLAY")) {
        display = named;
    } else {
        server.emplace(TestXServer::Kind::xvfb, std::to_string(width) + "x" + std::to_string(height) + "x24");
        if (!server->running()) {
            std::printf("\ncapture + encode: skipped, %s\n", server->failure().c_str());
            return;
        }
        display = server->name();
    }
    Scroller scroller(display);
    if (!scroller.ok()) {
        std::printf("\ncapture + encode: skipped, %s cannot be reached\n", display.c_str());
        return;
    }
    const EncoderProfile profile = wiredProfile();
    OurRun ours = runOurs(display);
    double theirs = runFfmpeg(display);

    std::printf("\ncapture + NV12 conversion + libx264 at %dx%d, %d frames, profile %s "
                "(%lld/%lld Mb/s, GOP %lld, %lld fps declared), on %s\n",
                width, height, frames, profile.label.c_str(), static_cast<long long>(profile.bitrate / 1'000'000),
                static_cast<long long>(profile.maxBitrate / 1'000'000), static_cast<long long>(profile.gop),
                static_cast<long long>(profile.fps), display.c_str());
    std::printf("  ours                      %6.1f fps\n", ours.fps);
    std::printf("  ffmpeg -f x11grab         %6.1f fps\n", theirs);
    if (theirs > 0) std::printf("  ours / ffmpeg             %6.2f   (aim: at least 1)\n", ours.fps / theirs);
    const auto over = std::count_if(ours.millis.begin(), ours.millis.end(), [](double ms) { return ms > 16.7; });
    std::printf("  ours, capture to output   median %.1f ms · p99 %.1f ms · max %.1f ms · over 16.7 ms: %lld of %zu\n",
                percentile(ours.millis, 0.5), percentile(ours.millis, 0.99), percentile(ours.millis, 1.0),
                static_cast<long long>(over), ours.millis.size());
}

} // namespace

int main(int argc, char** argv) {
    for (auto [name, function] : {std::pair{"encode/ours/1080p", &encodeOurs}, {"encode/libavcodec/1080p", &encodeBare}})
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(300)
            ->Repetitions(3)
            ->ComputeStatistics("min", minimum)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ours = reporter.times.find("encode/ours/1080p");
    auto bare = reporter.times.find("encode/libavcodec/1080p");
    if (ours != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("\nencode only, ours / bare libavcodec (fastest repetition, time per frame; aim: at most 1.05): "
                    "%.3f  (%.2f ms vs %.2f ms)\n",
                    ours->second / bare->second, ours->second, bare->second);

    captureAndEncode();
    return 0;
}
