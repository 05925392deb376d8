#include "platform/capturedevices/CaptureDevices.hpp"

#include "platform/capturedevices/SuonoDispositivo.hpp"
#include "platform/dispatch/HandlerGate.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/video/LibavPointers.hpp"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <atomic>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <thread>

namespace orvanto {

ImmagineCattura::ImmagineCattura(AVFrame* frame) : frame_(frame) {}
ImmagineCattura::~ImmagineCattura() { av_frame_free(&frame_); }
int ImmagineCattura::larghezza() const { return frame_->width; }
int ImmagineCattura::altezza() const { return frame_->height; }
int ImmagineCattura::formato() const { return frame_->format; }
const std::uint8_t* ImmagineCattura::piano(int indice) const { return frame_->data[indice]; }
int ImmagineCattura::passo(int indice) const { return frame_->linesize[indice]; }

namespace {

// A device with no frame ready answers EAGAIN at once; this is how long
// the reader waits before it asks again.
constexpr int attesaMillisecondi = 5;
// Pictures handed to the queue and not yet taken: more wait on a slow
// reader only to be late, so newer ones are dropped meanwhile.
constexpr int immaginiInAttesa = 3;

struct ChiudiFormato {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct LiberaCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

std::string testoErrore(int errore) {
    char testo[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(errore, testo, sizeof testo);
    return testo;
}

class Sessione final : public SessioneCattura {
public:
    Sessione(DispositivoCattura dispositivo, GestoriCattura gestori, SuonoCattura suono)
        : dispositivo_(std::move(dispositivo)), gestori_(std::move(gestori)), server_(std::move(suono.server)),
          volume_(suono.volume), porta_(std::make_shared<HandlerGate>()), filo_([this] { leggi(); }) {}

    ~Sessione() override { ferma(); }

    void ferma() override {
        fermata_ = true;
        std::call_once(unione_, [this] { filo_.join(); });
        porta_->cancel();
    }

    void impostaVolume(float volume) override { volume_ = volume; }

private:
    static int interrotta(void* sessione) { return static_cast<Sessione*>(sessione)->fermata_.load() ? 1 : 0; }

    void leggi() {
        // A device without sound, or a server that cannot play it, leaves
        // the pictures as they are.
        std::unique_ptr<SuonoDispositivo> suono;
        if (server_ && !dispositivo_.ingressoAudio.empty())
            suono = SuonoDispositivo::apri(*server_, dispositivo_.ingressoAudio, volume_);
        const std::string motivo = decodifica();
        suono.reset();
        if (!fermata_) posta([fine = gestori_.fine, motivo] {
            if (fine) fine(motivo);
        });
    }

    // Until stopped or the source ends; why it ended.
    std::string decodifica() {
        AVFormatContext* grezzo = avformat_alloc_context();
        if (!grezzo) return testoErrore(AVERROR(ENOMEM));
        grezzo->interrupt_callback = {&Sessione::interrotta, this};
        grezzo->flags |= AVFMT_FLAG_NONBLOCK;
        const AVInputFormat* formato = nullptr;
        AVDictionary* opzioni = nullptr;
        switch (dispositivo_.tipo) {
        case DispositivoCattura::Tipo::video4linux2: formato = av_find_input_format("video4linux2"); break;
        case DispositivoCattura::Tipo::lavfi: formato = av_find_input_format("lavfi"); break;
        // A file grows like a live source: its end is waited on, not an end,
        // so no probe may read to it: its extension names the demuxer.
        case DispositivoCattura::Tipo::file:
            av_dict_set(&opzioni, "follow", "1", 0);
            if (const auto estensione = std::filesystem::path(dispositivo_.nodo).extension().string(); !estensione.empty())
                formato = av_find_input_format(estensione.c_str() + 1);
            break;
        }
        const std::string url = dispositivo_.tipo == DispositivoCattura::Tipo::file ? "file:" + dispositivo_.nodo
                                                                                     : dispositivo_.nodo;
        int esito = avformat_open_input(&grezzo, url.c_str(), formato, &opzioni);
        av_dict_free(&opzioni);
        if (esito < 0) return testoErrore(esito);
        const std::unique_ptr<AVFormatContext, ChiudiFormato> contesto(grezzo);
        // Without avformat_find_stream_info: on a live source it would wait for
        // pictures it then drops; the demuxers give the codec at once.
        const AVCodec* codec = nullptr;
        const int flusso = av_find_best_stream(contesto.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (flusso < 0) return testoErrore(flusso);
        const std::unique_ptr<AVCodecContext, LiberaCodec> decoder(avcodec_alloc_context3(codec));
        if (!decoder) return testoErrore(AVERROR(ENOMEM));
        if ((esito = avcodec_parameters_to_context(decoder.get(), contesto->streams[flusso]->codecpar)) < 0 ||
            (esito = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
            return testoErrore(esito);
        const libav::Packet pacchetto(av_packet_alloc());
        if (!pacchetto) return testoErrore(AVERROR(ENOMEM));
        while (!fermata_) {
            esito = av_read_frame(contesto.get(), pacchetto.get());
            if (esito == AVERROR(EAGAIN)) {
                poll(nullptr, 0, attesaMillisecondi);
                continue;
            }
            if (esito < 0) return testoErrore(esito);
            if (pacchetto->stream_index == flusso) esito = avcodec_send_packet(decoder.get(), pacchetto.get());
            av_packet_unref(pacchetto.get());
            // A broken packet costs its picture, not the session.
            if (esito < 0 && esito != AVERROR_INVALIDDATA) return testoErrore(esito);
            consegna(decoder.get());
        }
        return {};
    }

    void consegna(AVCodecContext* decoder) {
        while (true) {
            libav::Frame frame(av_frame_alloc());
            if (!frame || avcodec_receive_frame(decoder, frame.get()) < 0) return;
            if (inAttesa_->load() >= immaginiInAttesa) continue;
            ++*inAttesa_;
            auto immagine = std::make_shared<const ImmagineCattura>(frame.release());
            posta([gestore = gestori_.immagine, immagine = std::move(immagine), inAttesa = inAttesa_] {
                --*inAttesa;
                if (gestore) gestore(immagine);
            });
        }
    }

    template <class F>
    void posta(F lavoro) {
        gestori_.coda->async([porta = porta_, lavoro = std::move(lavoro)] {
            if (!porta->enter()) return;
            lavoro();
            porta->leave();
        });
    }

    const DispositivoCattura dispositivo_;
    const GestoriCattura gestori_;
    const std::shared_ptr<SystemAudioTap> server_;
    std::atomic<float> volume_;
    std::shared_ptr<HandlerGate> porta_;
    std::shared_ptr<std::atomic<int>> inAttesa_ = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> fermata_{false};
    std::once_flag unione_;
    std::thread filo_;
};

} // namespace

std::unique_ptr<SessioneCattura> CaptureDevices::apri(const DispositivoCattura& dispositivo, GestoriCattura gestori,
                                                      SuonoCattura suono) {
    static std::once_flag registrati;
    std::call_once(registrati, [] { avdevice_register_all(); });
    return std::make_unique<Sessione>(dispositivo, std::move(gestori), std::move(suono));
}

} // namespace orvanto
