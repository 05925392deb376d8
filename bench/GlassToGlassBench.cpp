// Glass to glass: from the moment frame N is painted on the sender's virtual
// display (the painter's request done, CLOCK_MONOTONIC) to the moment frame N
// is first seen drawn in the receiver's window, at 1080p30 and 1080p60.
//
// Ours: the two orvanto processes on two simulated machines joined by a
// Thunderbolt cable (tests/support/TwoMachines.hpp), started as a user starts
// them; a watcher reads only the frame-number strip of the receiver's window
// over MIT-SHM, polling at 1 ms or faster.
//
// Bare: in the same run, on the same painted pattern and clock, the same
// stages without our engines: MIT-SHM capture on XDamage, libswscale to NV12,
// libx264 with the wired profile's settings, 1432-byte datagrams over
// loopback UDP, libavcodec decoding, timed from paint to the decoded picture
// whose strip carries the number.
//
// One table: ours and bare, 30 and 60 fps, median, p99, frames measured and
// lost, counted after the start wait. Targets (reported, never asserted): our
// median within one frame time at 60 fps (16.7 ms), the p99 within two.
//
//   sudo build/default/bench/GlassToGlassBench [seconds per run, default 20]

#include "platform/displays/TestXServer.hpp"
#include "sender/SenderConfig.hpp"
#include "support/PaintedFrames.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestPainter.hpp"
#include "support/TwoMachines.hpp"

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

constexpr int width = 1920, height = 1080;
constexpr std::size_t datagramSize = 1432;
constexpr auto startWait = 3s;

struct Figures {
    std::string what;
    int fps = 0;
    std::optional<std::string> skipped;
    std::vector<double> latenciesMs;
    std::size_t lost = 0;
    double pollPeriodUs = 0;
    // The painter's median period: a machine too slow to paint at the rate
    // measures something else.
    double paintPeriodMs = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(index, v.size() - 1)];
}

// Frames painted after the start wait, matched with when each was first seen.
void tally(Figures& figures, const std::map<std::uint32_t, std::int64_t>& painted,
           const std::map<std::uint32_t, std::int64_t>& seen, std::int64_t countFrom, std::int64_t countUntil) {
    for (const auto& [number, at] : painted) {
        if (at < countFrom || at > countUntil) continue;
        const auto it = seen.find(number);
        if (it == seen.end() || it->second < at) {
            ++figures.lost;
            continue;
        }
        figures.latenciesMs.push_back(static_cast<double>(it->second - at) / 1e6);
    }
}

// --- Ours --------------------------------------------------------------------

Figures ours(int fps, std::chrono::seconds length) {
    Figures figures{"ours", fps, std::nullopt, {}, 0, 0};
    TwoMachines machines(ORVANTO_SOURCE_DIR, true);
    if (!machines.ready()) {
        figures.skipped = machines.failure();
        return figures;
    }
    std::vector<std::string> rate;
    if (fps != 30) rate.push_back("ORVANTO_PROFILE_FPS=" + std::to_string(fps));
    auto receiver = machines.start(machines.receiver(), "receiver", {ORVANTO_EXECUTABLE}, {"ORVANTO_ROLE=receiver"});
    auto sender = machines.start(machines.sender(), "sender", {ORVANTO_EXECUTABLE}, [&] {
        auto env = rate;
        env.push_back("ORVANTO_ROLE=sender");
        return env;
    }());
    // The sender's second output, once it streams.
    std::optional<PixelRect> virtualRect;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!virtualRect && std::chrono::steady_clock::now() < end) {
        if (sender->log().find("✅ Pipeline completa avviata.") != std::string::npos)
            for (const auto& [name, rect] : litOutputs(machines.sender().display->name()))
                if (name != "DUMMY0") virtualRect = rect;
        if (!sender->running() || !receiver->running()) break;
        std::this_thread::sleep_for(50ms);
    }
    if (!virtualRect) {
        figures.skipped = "the sender did not stream (both logs are printed above)";
        std::fprintf(stderr, "--- sender\n%s\n--- receiver\n%s\n", sender->log().c_str(), receiver->log().c_str());
        return figures;
    }
    ScreenReader(machines.sender().display->name()).movePointer(10, 10);
    ScreenReader watcher(machines.receiver().display->name());
    TestPainter painter(machines.sender().display->name(), *virtualRect);
    if (!painter.ready()) {
        figures.skipped = painter.failure();
        return figures;
    }
    // The receiver's window over its screen, showing the stream fitted in it.
    const PixelRect screen = watcher.screen();
    const PixelRect shown = fittedRect(virtualRect->width, virtualRect->height, screen);
    const PixelRect strip{shown.x, shown.y, shown.width, std::max(2, FrameStrip::height * shown.height / virtualRect->height)};
    const PixelRect inStrip{0, 0, shown.width, shown.height};

    painter.start(fps);
    std::map<std::uint32_t, std::int64_t> seen;
    std::int64_t polls = 0;
    const std::int64_t started = monotonicNanoseconds();
    const std::int64_t stopAt = started + std::chrono::nanoseconds(startWait + length).count();
    while (monotonicNanoseconds() < stopAt) {
        const Picture picture = watcher.grabShared(strip);
        const std::int64_t now = monotonicNanoseconds();
        ++polls;
        if (auto number = FrameStrip::read(picture, inStrip, virtualRect->height)) seen.try_emplace(*number, now);
        // A look takes most of a millisecond on a loaded machine: a short rest keeps the period under one.
        std::this_thread::sleep_for(100us);
    }
    painter.stop();
    figures.paintPeriodMs = std::chrono::duration<double, std::milli>(painter.medianPeriod()).count();
    figures.pollPeriodUs = static_cast<double>(stopAt - started) / 1e3 / static_cast<double>(std::max<std::int64_t>(1, polls));
    // Frames painted in the last half second may still be on their way.
    tally(figures, painter.painted(), seen, started + std::chrono::nanoseconds(startWait).count(),
          stopAt - 500'000'000);
    return figures;
}

// --- Bare ----------------------------------------------------------------------

// The frame number carried by a decoded picture's luma.
std::optional<std::uint32_t> numberInLuma(const AVFrame* frame) {
    Picture strip(frame->width, FrameStrip::height);
    for (int y = 0; y < FrameStrip::height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            const std::uint32_t v = frame->data[0][y * frame->linesize[0] + x];
            strip.at(x, y) = v << 16 | v << 8 | v;
        }
    return FrameStrip::read(strip, {0, 0, frame->width, frame->height}, frame->height);
}

Figures bare(int fps, std::chrono::seconds length) {
    Figures figures{"bare", fps, std::nullopt, {}, 0, 0};
    TestXServer server(TestXServer::Kind::xvfb, "1920x1080x24");
    if (!server.running()) {
        figures.skipped = "Xvfb: " + server.failure();
        return figures;
    }
    // Loopback UDP, receiver side first.
    const int in = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int big = 8 << 20;
    ::setsockopt(in, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (::bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(in, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        figures.skipped = "no loopback UDP";
        ::close(in);
        ::close(out);
        return figures;
    }
    timeval tick{0, 100'000};
    ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);

    std::atomic<bool> running{true};
    std::mutex seenMutex;
    std::map<std::uint32_t, std::int64_t> seen;

    // Receiver: reassembly by frame, then libavcodec's H.264 decoder.
    std::thread receiving([&] {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->thread_count = 1;
        avcodec_open2(ctx, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        std::vector<std::uint8_t> assembling;
        std::uint32_t current = ~0u;
        std::uint16_t got = 0;
        std::array<std::uint8_t, 2048> datagram{};
        while (running) {
            const ssize_t n = ::recv(in, datagram.data(), datagram.size(), 0);
            if (n < 8) continue;
            std::uint32_t id;
            std::uint16_t index, count;
            std::memcpy(&id, datagram.data(), 4);
            std::memcpy(&index, datagram.data() + 4, 2);
            std::memcpy(&count, datagram.data() + 6, 2);
            if (id != current) {
                current = id;
                got = 0;
                assembling.clear();
            }
            if (index != got) continue; // a lost or reordered datagram drops the frame
            assembling.insert(assembling.end(), datagram.begin() + 8, datagram.begin() + n);
            if (++got != count) continue;
            assembling.resize(assembling.size() + AV_INPUT_BUFFER_PADDING_SIZE);
            packet->data = assembling.data();
            packet->size = static_cast<int>(assembling.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            if (avcodec_send_packet(ctx, packet) == 0)
                while (avcodec_receive_frame(ctx, frame) == 0) {
                    const std::int64_t now = monotonicNanoseconds();
                    if (auto number = numberInLuma(frame)) {
                        std::lock_guard guard(seenMutex);
                        seen.try_emplace(*number, now);
                    }
                }
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&ctx);
    });

    // Sender: damage, capture, conversion, encoding, datagrams.
    std::thread sending([&] {
        xcb_connection_t* c = xcb_connect(server.name().c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        const xcb_damage_damage_t damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        const int damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        const std::size_t bytes = std::size_t{width} * height * 4;
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* shared = ::shmat(id, nullptr, 0);
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        xcb_shm_attach(c, segment, static_cast<std::uint32_t>(id), 0);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ::shmctl(id, IPC_RMID, nullptr);

        SwsContext* convert = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_NV12,
                                             SWS_POINT, nullptr, nullptr, nullptr);
        // The profile our sender takes on this cable.
        EncoderProfile profile = SenderConfig::profile(NetworkInterfaceKind::thunderbolt);
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_NV12;
        ctx->time_base = {1, fps};
        ctx->framerate = {fps, 1};
        ctx->max_b_frames = 0;
        ctx->gop_size = static_cast<int>(profile.gop);
        ctx->bit_rate = profile.bitrate;
        ctx->rc_max_rate = profile.maxBitrate;
        ctx->rc_buffer_size = static_cast<int>(profile.maxBitrate);
        av_opt_set(ctx->priv_data, "preset", "superfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "profile", "high", 0);
        av_opt_set(ctx->priv_data, "coder", "cabac", 0);
        av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_NV12;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        AVPacket* packet = av_packet_alloc();
        std::uint32_t sent = 0;
        std::vector<std::uint8_t> datagram(datagramSize);
        while (running) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                std::this_thread::sleep_for(200us);
                continue;
            }
            // Every change reported so far is taken by one capture.
            bool damaged = false;
            do {
                damaged = damaged || (event->response_type & 0x7f) == damageEvent;
                std::free(event);
            } while ((event = xcb_poll_for_event(c)));
            if (!damaged) continue;
            xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
            auto* image = xcb_shm_get_image_reply(
                c, xcb_shm_get_image(c, root, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0), nullptr);
            if (!image) continue;
            std::free(image);
            const std::uint8_t* source[] = {static_cast<const std::uint8_t*>(shared)};
            const int stride[] = {width * 4};
            av_frame_make_writable(frame);
            sws_scale(convert, source, stride, 0, height, frame->data, frame->linesize);
            frame->pts = sent;
            if (avcodec_send_frame(ctx, frame) != 0) continue;
            while (avcodec_receive_packet(ctx, packet) == 0) {
                const std::size_t payload = datagramSize - 8;
                const auto count = static_cast<std::uint16_t>((static_cast<std::size_t>(packet->size) + payload - 1) / payload);
                for (std::uint16_t index = 0; index < count; ++index) {
                    const std::size_t from = index * payload;
                    const std::size_t n = std::min(payload, static_cast<std::size_t>(packet->size) - from);
                    std::memcpy(datagram.data(), &sent, 4);
                    std::memcpy(datagram.data() + 4, &index, 2);
                    std::memcpy(datagram.data() + 6, &count, 2);
                    std::memcpy(datagram.data() + 8, packet->data + from, n);
                    while (::send(out, datagram.data(), n + 8, MSG_NOSIGNAL) < 0 && errno == EINTR) {
                    }
                }
                ++sent;
                av_packet_unref(packet);
            }
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        sws_freeContext(convert);
        xcb_shm_detach(c, segment);
        ::shmdt(shared);
        xcb_disconnect(c);
    });

    TestPainter painter(server.name(), {0, 0, width, height});
    const std::int64_t started = monotonicNanoseconds();
    const std::int64_t stopAt = started + std::chrono::nanoseconds(startWait + length).count();
    if (painter.ready()) {
        painter.start(fps);
        std::this_thread::sleep_for(startWait + length);
        painter.stop();
        figures.paintPeriodMs = std::chrono::duration<double, std::milli>(painter.medianPeriod()).count();
        std::this_thread::sleep_for(500ms);
    } else {
        figures.skipped = painter.failure();
    }
    running = false;
    sending.join();
    receiving.join();
    ::close(in);
    ::close(out);
    std::lock_guard guard(seenMutex);
    tally(figures, painter.painted(), seen, started + std::chrono::nanoseconds(startWait).count(), stopAt - 500'000'000);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(5, std::atoi(argv[1])) : 20);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<Figures> all;
    for (const int fps : {30, 60}) {
        all.push_back(ours(fps, length));
        all.push_back(bare(fps, length));
    }
    std::printf("\nGlass to glass at 1920x1080, %lld s per run after a %lld s start wait\n",
                static_cast<long long>(length.count()), static_cast<long long>(startWait.count()));
    std::printf("%-6s %4s %12s %12s %9s %6s %10s\n", "", "fps", "median ms", "p99 ms", "measured", "lost",
                "paint ms");
    for (const Figures& f : all) {
        if (f.skipped) {
            std::printf("%-6s %4d   skipped: %s\n", f.what.c_str(), f.fps, f.skipped->c_str());
            continue;
        }
        std::printf("%-6s %4d %12.1f %12.1f %9zu %6zu %10.1f\n", f.what.c_str(), f.fps,
                    percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.99), f.latenciesMs.size(), f.lost,
                    f.paintPeriodMs);
    }
    for (const Figures& f : all)
        if (f.what == "ours" && !f.skipped)
            std::printf("watcher of ours at %d fps: one look at the strip every %.0f us\n", f.fps, f.pollPeriodUs);
    std::printf("targets (not asserted): ours at 60 fps, median <= 16.7 ms, p99 <= 33.3 ms\n");
    return 0;
}
