#pragma once

// The bare chain between two screens, without our engines, as any streamer
// does it at its simplest: MIT-SHM capture of the top-left width × height of
// an X server's root window on XDamage, libswscale to NV12, libx264 with zero
// latency, 1432-byte datagrams on a connected UDP socket; then reassembly by
// frame and libavcodec's H.264 decoder. Each frame carries the painted number
// the sender read from its picture, and every stage is stamped with it.

#include "foundation/TracciaFotogrammi.hpp"
#include "support/PaintedFrames.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace orvanto::BareChain {

using Tappa = TracciaFotogrammi::Tappa;
// A stage reached by the frame of a painted number, at a CLOCK_MONOTONIC time.
using Stamp = std::function<void(Tappa, std::uint32_t number, std::int64_t at)>;

constexpr std::size_t datagramSize = 1432;
// Sequence, painted number, index, count.
constexpr std::size_t datagramHeader = 12;

inline std::int64_t now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A UDP socket on the loopback (`in`, reading with a 0.1 s time-out, so that
// receive() sees `running` go) and one connected to it (`out`); false, with
// neither left open, when the loopback has none.
inline bool loopback(int& in, int& out) {
    in = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    out = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int big = 8 << 20;
    ::setsockopt(in, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    timeval tick{0, 100'000};
    ::setsockopt(in, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    if (::bind(in, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(in, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return true;
    ::close(in);
    ::close(out);
    return false;
}

// The painted number in the strip of a captured screen (BGRA rows of
// `width`, the pattern painted `height` rows tall over it).
inline std::optional<std::uint32_t> numberOnScreen(const void* pixels, int width, int height) {
    Picture strip(width, FrameStrip::height);
    const auto* data = static_cast<const std::uint32_t*>(pixels);
    for (std::size_t i = 0; i < strip.pixels.size(); ++i)
        strip.pixels[i] = data[i] & 0xffffffu;
    return FrameStrip::read(strip, {0, 0, width, height}, height);
}

struct Encoding {
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int gop = 60;
    std::int64_t bitrate = 10'000'000;
    std::int64_t maxBitrate = 16'000'000;
};

// Sends until `running` goes false: every damage reported is taken by one
// capture, numbered by `numberOf` (the BGRA rows of the captured picture).
inline void send(const std::string& display, const Encoding& e, int out, const std::atomic<bool>& running,
                 const std::function<std::uint32_t(const void* bgra)>& numberOf, const Stamp& stamp) {
    using namespace std::chrono_literals;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    xcb_damage_create(c, damage, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    const int damageEvent = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
    const std::size_t bytes = static_cast<std::size_t>(e.width) * static_cast<std::size_t>(e.height) * 4;
    const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* shared = ::shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_shm_attach(c, segment, static_cast<std::uint32_t>(id), 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ::shmctl(id, IPC_RMID, nullptr);

    SwsContext* convert = sws_getContext(e.width, e.height, AV_PIX_FMT_BGRA, e.width, e.height,
                                         AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = e.width;
    ctx->height = e.height;
    ctx->pix_fmt = AV_PIX_FMT_NV12;
    ctx->time_base = {1, e.fps};
    ctx->framerate = {e.fps, 1};
    ctx->max_b_frames = 0;
    ctx->gop_size = e.gop;
    ctx->bit_rate = e.bitrate;
    ctx->rc_max_rate = e.maxBitrate;
    ctx->rc_buffer_size = static_cast<int>(e.maxBitrate);
    av_opt_set(ctx->priv_data, "preset", "superfast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "profile", "high", 0);
    av_opt_set(ctx->priv_data, "coder", "cabac", 0);
    av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
    avcodec_open2(ctx, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_NV12;
    frame->width = e.width;
    frame->height = e.height;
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
        const std::int64_t damageSeen = now();
        // Every change reported so far is taken by one capture.
        bool damaged = false;
        do {
            damaged = damaged || (event->response_type & 0x7f) == damageEvent;
            std::free(event);
        } while ((event = xcb_poll_for_event(c)));
        if (!damaged) continue;
        xcb_damage_subtract(c, damage, XCB_NONE, XCB_NONE);
        auto* image =
            xcb_shm_get_image_reply(c,
                                    xcb_shm_get_image(c, root, 0, 0, static_cast<std::uint16_t>(e.width),
                                                      static_cast<std::uint16_t>(e.height), ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
                                    nullptr);
        if (!image) continue;
        std::free(image);
        const std::int64_t captured = now();
        const std::uint32_t number = numberOf(shared);
        stamp(Tappa::dannoVisto, number, damageSeen);
        stamp(Tappa::catturato, number, captured);
        const std::uint8_t* source[] = {static_cast<const std::uint8_t*>(shared)};
        const int stride[] = {e.width * 4};
        av_frame_make_writable(frame);
        sws_scale(convert, source, stride, 0, e.height, frame->data, frame->linesize);
        stamp(Tappa::convertito, number, now());
        frame->pts = sent;
        stamp(Tappa::encodeIn, number, now());
        if (avcodec_send_frame(ctx, frame) != 0) continue;
        // With zero latency the packet out is the frame just in.
        while (avcodec_receive_packet(ctx, packet) == 0) {
            stamp(Tappa::encodeOut, number, now());
            const std::size_t payload = datagramSize - datagramHeader;
            const auto count =
                static_cast<std::uint16_t>((static_cast<std::size_t>(packet->size) + payload - 1) / payload);
            for (std::uint16_t index = 0; index < count; ++index) {
                const std::size_t from = index * payload;
                const std::size_t n = std::min(payload, static_cast<std::size_t>(packet->size) - from);
                std::memcpy(datagram.data(), &sent, 4);
                std::memcpy(datagram.data() + 4, &number, 4);
                std::memcpy(datagram.data() + 8, &index, 2);
                std::memcpy(datagram.data() + 10, &count, 2);
                std::memcpy(datagram.data() + datagramHeader, packet->data + from, n);
                while (::send(out, datagram.data(), n + datagramHeader, MSG_NOSIGNAL) < 0 && errno == EINTR) {
                }
                if (index == 0) stamp(Tappa::primoInviato, number, now());
            }
            stamp(Tappa::ultimoInviato, number, now());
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
}

// Receives until `running` goes false (`in` should time out now and then):
// each decoded picture goes to `picture` with its painted number.
inline void receive(int in, const std::atomic<bool>& running, const Stamp& stamp,
                    const std::function<void(const AVFrame&, std::uint32_t number)>& picture) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Slices in parallel, as our decoder does: on one thread, decoding
    // and drawing 1080p60 in turn fall behind and the socket queues.
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->thread_count = 0;
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::uint8_t> assembling;
    std::uint32_t current = ~0u;
    std::uint16_t got = 0;
    std::array<std::uint8_t, 2048> datagram{};
    while (running) {
        const ssize_t n = ::recv(in, datagram.data(), datagram.size(), 0);
        const std::int64_t arrived = now();
        if (n < static_cast<ssize_t>(datagramHeader)) continue;
        std::uint32_t sequence, number;
        std::uint16_t index, count;
        std::memcpy(&sequence, datagram.data(), 4);
        std::memcpy(&number, datagram.data() + 4, 4);
        std::memcpy(&index, datagram.data() + 8, 2);
        std::memcpy(&count, datagram.data() + 10, 2);
        if (sequence != current) {
            current = sequence;
            got = 0;
            assembling.clear();
        }
        if (index != got) continue; // a lost or reordered datagram drops the frame
        if (index == 0) stamp(Tappa::primoRicevuto, number, arrived);
        assembling.insert(assembling.end(), datagram.begin() + datagramHeader, datagram.begin() + n);
        if (++got != count) continue;
        stamp(Tappa::ultimoRicevuto, number, arrived);
        assembling.resize(assembling.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        packet->data = assembling.data();
        packet->size = static_cast<int>(assembling.size() - AV_INPUT_BUFFER_PADDING_SIZE);
        stamp(Tappa::riassemblato, number, now());
        stamp(Tappa::decodeIn, number, now());
        if (avcodec_send_packet(ctx, packet) != 0) continue;
        while (avcodec_receive_frame(ctx, frame) == 0) {
            stamp(Tappa::decodeOut, number, now());
            picture(*frame, number);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
}

} // namespace orvanto::BareChain
