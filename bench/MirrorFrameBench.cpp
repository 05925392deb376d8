// What a mirror window does with each picture of a device, in one run beside
// what bounds it: lavfi testsrc2 1170 × 2532 at 60 frames per second,
// decoded once; for every frame, our path (the window's frame work: counted
// and fingerprinted for the watch, scaled to a 380 × 820 picture area into
// the newest-image slot, and once a second of the source's time kept whole
// as the still) beside the bare sws_scale of the same frame to the same
// size. The decoding both share is measured apart and added to each. Median
// and p99 milliseconds per frame, and the share of one core at 60 frames a
// second. Target, reported: our path within 1.2× of the bare loop. Run by
// hand, pinned as the machine allows:
//   taskset -c 5 build/default/bench/MirrorFrameBench

#include "Misure.hpp"
#include "mirror/FotogrammiSpecchio.hpp"
#include "platform/capturedevices/CaptureDevices.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <vector>

using namespace orvanto;
using Orologio = std::chrono::steady_clock;

namespace {

constexpr int fotogrammi = 600;
constexpr int larghezzaArea = 380;
constexpr int altezzaArea = 820;
constexpr double alSecondo = 60;

double ms(Orologio::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main() {
    avdevice_register_all();
    AVFormatContext* formato = nullptr;
    if (avformat_open_input(&formato, "testsrc2=size=1170x2532:rate=60", av_find_input_format("lavfi"),
                            nullptr) < 0) {
        std::fprintf(stderr, "lavfi cannot be opened\n");
        return 1;
    }
    const AVCodec* codec = nullptr;
    const int flusso = av_find_best_stream(formato, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, formato->streams[flusso]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* pacchetto = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();

    FotogrammiSpecchio nostro;
    nostro.impostaMisuraVoluta(larghezzaArea, altezzaArea);
    SwsContext* nudo = nullptr;
    std::vector<std::uint8_t> destinazione(static_cast<std::size_t>(larghezzaArea) * altezzaArea * 4);
    std::vector<double> decodifica, nostri, nudi;
    int presi = 0;
    std::uint64_t prova = 0;
    auto inizio = Orologio::now();
    while (presi < fotogrammi && av_read_frame(formato, pacchetto) >= 0) {
        if (pacchetto->stream_index == flusso) avcodec_send_packet(decoder, pacchetto);
        av_packet_unref(pacchetto);
        if (avcodec_receive_frame(decoder, frame) < 0) continue;
        decodifica.push_back(ms(Orologio::now() - inizio));

        const auto nudoInizio = Orologio::now();
        nudo = sws_getCachedContext(
            nudo, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), larghezzaArea,
            altezzaArea, AV_PIX_FMT_BGRA, FotogrammiSpecchio::opzioniScala, nullptr, nullptr, nullptr);
        std::uint8_t* piani[4] = {destinazione.data(), nullptr, nullptr, nullptr};
        const int passi[4] = {larghezzaArea * 4, 0, 0, 0};
        sws_scale(nudo, frame->data, frame->linesize, 0, frame->height, piani, passi);
        nudi.push_back(ms(Orologio::now() - nudoInizio) + decodifica.back());

        // The source's own time: a still every 60 frames.
        const ImmagineCattura immagine(av_frame_clone(frame));
        const auto adesso = Orologio::time_point{} +
                            std::chrono::microseconds(static_cast<long long>(presi * 1e6 / alSecondo));
        const auto nostroInizio = Orologio::now();
        nostro.elabora(immagine, adesso);
        const auto viva = nostro.prendiViva();
        nostri.push_back(ms(Orologio::now() - nostroInizio) + decodifica.back());
        prova ^= viva ? viva->pixel[12345] : 0;
        prova ^= destinazione[12345];
        av_frame_unref(frame);
        ++presi;
        inizio = Orologio::now();
    }
    const Misure d = misure(decodifica);
    const Misure n = misure(nostri);
    const Misure b = misure(nudi);
    std::printf("testsrc2 1170 × 2532 decoded, %d frames, to a %d × %d picture\n", presi, larghezzaArea,
                altezzaArea);
    std::printf("%-46s %7s %7s %9s\n", "", "median", "p99", "core @60");
    std::printf("%-44s %7.2f %7.2f %8.1f %%\n", "read and decoding alone", d.mediana, d.p99,
                d.mediana * alSecondo / 10);
    std::printf("%-44s %7.2f %7.2f %8.1f %%\n", "ours: read, decode, fingerprint, scale, slot", n.mediana,
                n.p99, n.mediana * alSecondo / 10);
    std::printf("%-44s %7.2f %7.2f %8.1f %%\n", "bare: read, decode, sws_scale", b.mediana, b.p99,
                b.mediana * alSecondo / 10);
    std::printf("ours / bare, median: %.2f (target at most 1.2: %s)   [%02x]\n", n.mediana / b.mediana,
                n.mediana / b.mediana <= 1.2 ? "met" : "missed", static_cast<unsigned>(prova & 0xff));

    sws_freeContext(nudo);
    av_frame_free(&frame);
    av_packet_free(&pacchetto);
    avcodec_free_context(&decoder);
    avformat_close_input(&formato);
    return 0;
}
