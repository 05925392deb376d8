// A commanding device for end-to-end tests of the screen view: it dials a
// control listener as the caller, asks for a view with the view records of
// the control link, and receives the sealed frame datagrams on a UDP port
// of its own: reassembled, opened with the link's view key, decoded in
// software and acknowledged, with the loss and keyframe flag it is told to
// report, or not at all once told to fall silent. It speaks only what the
// wire gives: control records and datagrams.
//
//   orvanto-peer-vista chiama <porta> [--ip A.B.C.D] [--da A.B.C.D] [--servizio NOME]
//                                     [--riferimento LxA [--tempi]]
//   orvanto-peer-vista cerca [--da A.B.C.D] [--riferimento LxA [--tempi]]
//
// "cerca" dials the first control listener announced on the network (its
// service browsed and resolved), as a device finds the computer to command.
// With --riferimento the screen viewed shows the painted test pattern at
// that size (tests/support/PaintedFrames.hpp): decoded pictures are held
// against it, as many as a thread of its own keeps up with; with --tempi,
// instead, each decoded picture's painted number is read from its strip and
// told with the moment of its decoding.
//
// Lines: "chiave <hex>", "porta <udp>", "trovato <ip> <porta> <servizio>", "codice <cifre>", "canale <id>
// <larghezza>x<altezza>", "errore <testo>", "fine <motivo>", "statoVista <stato> <motivo> <schermo>
// <larghezza>x<altezza> <hevc> <fotogrammi>" (wire numbers), "schermiVista <quanti>" then one "schermo
// <numero> <tipo> <offerto> <principale> <larghezza>x<altezza> <nome>" per screen, "fotogramma <numero> <idr>
// <decodificato> <byte> <ms per decodificare> <ms dall'avvio> <larghezza>x<altezza>" (the wire's frame
// number, the decoded size; 0x0 when none), "psnr <numero del disegno> <dB>" (or "psnr - illeggibile" when
// the frame's strip cannot be read), "dipinto <numero del disegno> <CLOCK_MONOTONIC ns>". Commands: "accendi
// <schermo> <larghezza> <altezza>", "scegli <schermo>", "spegni", "keyframe" (the records), "perdita
// <percento>" (the loss the acknowledgements report from now on), "chiedi" (the next acknowledgement asks for
// a keyframe), "zitto" / "parla" (stop and go on acknowledging), "chiudi", "esci", and "dopo <secondi>
// <comando>".

#include "PeerChiamata.hpp"
#include "foundation/stream/PacchettoSchermo.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "peer/CanaleControllo.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/renderer/VideoShaderReference.hpp"
#include "platform/video/TestDecoder.hpp"
#include "platform/video/VideoDecoderBackend.hpp"
#include "receiver/pipeline/PacketReassembler.hpp"
#include "support/PaintedFrames.hpp"
#include "support/TestPainter.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace orvanto;

namespace {

using PeerRighe::di;
using Clock = std::chrono::steady_clock;

const Clock::time_point avvio = Clock::now();

double millisecondi(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string conUnaCifra(double valore) {
    char testo[32];
    std::snprintf(testo, sizeof testo, "%.1f", valore);
    return testo;
}

// The decoded picture as the pattern's pixels: BT.709 video range to RGB,
// chroma taken at its own sample, as a plain viewer shows it.
Picture comeRgb(const PixelBuffer& immagine) {
    const auto y = VideoShaderReference::luma(immagine);
    const auto c = VideoShaderReference::chroma(immagine);
    Picture rgb(immagine.width(), immagine.height());
    const auto canale = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    for (int r = 0; r < immagine.height(); ++r)
        for (int x = 0; x < immagine.width(); ++x) {
            const auto colore = VideoShaderReference::daYUVaRGB(y.texel(x, r, 0), c.texel(x / 2, r / 2, 0),
                                                                c.texel(x / 2, r / 2, 1));
            rgb.at(x, r) = canale(colore.r) << 16 | canale(colore.g) << 8 | canale(colore.b);
        }
    return rgb;
}

// Holds decoded pictures against the painted pattern on a thread of its
// own, the newest waiting picture at a time: the stream is never held up.
class Confronto {
  public:
    Confronto(int larghezza, int altezza) : larghezza_(larghezza), altezza_(altezza) {
        filo_ = std::thread([this] { lavora(); });
        filo_.detach(); // the process ends with _Exit
    }
    void offri(std::shared_ptr<const PixelBuffer> immagine) {
        std::lock_guard g(m_);
        prossima_ = std::move(immagine);
        cv_.notify_one();
    }

  private:
    void lavora() {
        for (;;) {
            std::shared_ptr<const PixelBuffer> immagine;
            {
                std::unique_lock g(m_);
                cv_.wait(g, [&] { return prossima_ != nullptr; });
                immagine = std::move(prossima_);
            }
            const Picture visto = comeRgb(*immagine);
            const auto numero = FrameStrip::read(visto, {0, 0, visto.width, visto.height}, altezza_);
            if (!numero) {
                di("psnr - illeggibile");
                continue;
            }
            const Picture atteso =
                scaledTo(paintedFrame(*numero, larghezza_, altezza_), visto.width, visto.height);
            di("psnr " + std::to_string(*numero) + " " + conUnaCifra(psnr(visto, atteso)));
        }
    }

    const int larghezza_, altezza_;
    std::mutex m_;
    std::condition_variable cv_;
    std::shared_ptr<const PixelBuffer> prossima_;
    std::thread filo_;
};

// The device's side of the stream: one UDP socket, read on a thread of its
// own, where frames are put together, opened, decoded and acknowledged.
class Ricezione {
  public:
    explicit Ricezione(const std::string& da) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int posto = 4 * 1024 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &posto, sizeof posto);
        sockaddr_in qui{};
        qui.sin_family = AF_INET;
        ::inet_pton(AF_INET, da.c_str(), &qui.sin_addr);
        socklen_t lunghezza = sizeof qui;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&qui), sizeof qui) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&qui), &lunghezza) == 0)
            porta = ntohs(qui.sin_port);
        VideoDecoderBackend::Failure guasto;
        decoder_ = VideoDecoderBackend::openSoftware(VideoCodec::h264, guasto);
        riassembla_.frameHandler = [this](std::span<const std::uint8_t> f, bool, std::uint32_t n) {
            fotogramma(f, n);
        };
    }

    void avvia(const Crypto::SymmetricKey& chiave, std::optional<std::pair<int, int>> riferimento,
               bool tempi) {
        chiave_ = chiave;
        if (riferimento && tempi)
            altezzaDipinta_ = riferimento->second;
        else if (riferimento)
            confronto_ = std::make_unique<Confronto>(riferimento->first, riferimento->second);
        std::thread([this] { leggi(); }).detach();
    }

    std::uint16_t porta = 0;
    std::atomic<float> perdita{0};
    std::atomic<bool> chiediKeyframe{false};
    std::atomic<bool> zitto{false};

  private:
    void leggi() {
        std::vector<std::uint8_t> dati(16384);
        for (;;) {
            sockaddr_in da{};
            socklen_t l = sizeof da;
            const ssize_t n =
                ::recvfrom(fd_, dati.data(), dati.size(), 0, reinterpret_cast<sockaddr*>(&da), &l);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return;
            mittente_ = da;
            const std::span datagramma(dati.data(), static_cast<std::size_t>(n));
            // A still screen sends heartbeats alone: they are acknowledged too.
            if (const auto h = PacketHeader::fromData(datagramma); h && h->isKeepalive())
                riscontra();
            else
                riassembla_.ingest(datagramma);
        }
    }

    void fotogramma(std::span<const std::uint8_t> sigillato, std::uint32_t numero) {
        bool idr = false, decodificato = false;
        double ms = 0;
        std::string grandezza = "0x0";
        if (const auto aperto = PacchettoSchermo::apri(sigillato, *chiave_)) {
            for (const auto& u : TestDecoder::nalUnits(VideoCodec::h264, aperto->carico))
                idr = idr || u.type == 5;
            const auto prima = Clock::now();
            decoder_->decode(aperto->carico, [&](const VideoDecoderBackend::Output& o) {
                if (o.status != 0 || !o.picture) return;
                decodificato = true;
                grandezza = std::to_string(o.picture->width()) + "x" + std::to_string(o.picture->height());
                if (altezzaDipinta_) diQuandoDipinto(*o.picture);
                if (confronto_) confronto_->offri(o.picture);
            });
            ms = millisecondi(Clock::now() - prima);
        }
        riscontra();
        di("fotogramma " + std::to_string(numero) + " " + (idr ? "1" : "0") + " " +
           (decodificato ? "1" : "0") + " " + std::to_string(sigillato.size()) + " " + conUnaCifra(ms) + " " +
           conUnaCifra(millisecondi(Clock::now() - avvio)) + " " + grandezza);
    }

    // The painted number a picture shows and when it was decoded here, on
    // the clock the painter stamps its paints with: the strip is black and
    // white, its luma alone is read.
    void diQuandoDipinto(const PixelBuffer& immagine) {
        const std::int64_t ora = monotonicNanoseconds();
        const int righe =
            std::min(immagine.height(), FrameStrip::height * immagine.height() / altezzaDipinta_);
        Picture striscia(immagine.width(), righe);
        for (int y = 0; y < righe; ++y)
            for (int x = 0; x < immagine.width(); ++x) {
                const int l = immagine.luma()[static_cast<std::size_t>(y) * immagine.lumaStride() + x];
                const auto grigio = static_cast<std::uint32_t>(std::clamp((l - 16) * 255 / 219, 0, 255));
                striscia.at(x, y) = grigio << 16 | grigio << 8 | grigio;
            }
        if (const auto numero =
                FrameStrip::read(striscia, {0, 0, immagine.width(), immagine.height()}, altezzaDipinta_))
            di("dipinto " + std::to_string(*numero) + " " + std::to_string(ora));
    }

    void riscontra() {
        if (zitto) return;
        const auto ack = PacketHeader::ack(chiediKeyframe.exchange(false), perdita);
        ::sendto(fd_, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&mittente_),
                 sizeof mittente_);
    }

    int fd_ = -1;
    std::optional<Crypto::SymmetricKey> chiave_;
    std::unique_ptr<VideoDecoderBackend> decoder_;
    PacketReassembler riassembla_{500};
    sockaddr_in mittente_{};
    std::unique_ptr<Confronto> confronto_;
    int altezzaDipinta_ = 0; // with --tempi, the painted pattern's height
};

struct Stato {
    PeerRighe::Opzioni opzioni;
    std::shared_ptr<ChiamataInCorso> chiamata;
    std::shared_ptr<CanaleControllo> canale;
    std::unique_ptr<Ricezione> ricezione;
};

Stato stato;

void racconta(const Contenuto& contenuto) {
    if (const auto* m = std::get_if<Messaggio>(&contenuto.caso)) {
        const auto letto = StatoVistaLetto::leggi(*m);
        if (!letto) return;
        di("statoVista " + std::to_string(m->giu) + " " + std::to_string(letto->motivo) + " " +
           std::to_string(letto->schermo) + " " + std::to_string(letto->larghezza) + "x" +
           std::to_string(letto->altezza) + " " + (letto->hevc ? "1" : "0") + " " +
           std::to_string(letto->fotogrammi));
    } else if (const auto* elenco = std::get_if<Contenuto::SchermiVista>(&contenuto.caso)) {
        di("schermiVista " + std::to_string(elenco->schermi.size()));
        for (const auto& s : elenco->schermi)
            di("schermo " + std::to_string(s.numero) + " " + std::to_string(static_cast<int>(s.tipo)) + " " +
               (s.offerto ? "1" : "0") + " " + (s.principale ? "1" : "0") + " " +
               std::to_string(s.larghezza) + "x" + std::to_string(s.altezza) + " " + s.nome);
    }
}

std::optional<std::pair<int, int>> riferimento() {
    int larghezza = 0, altezza = 0;
    const auto testo = PeerRighe::valore(stato.opzioni, "riferimento");
    if (std::sscanf(testo.c_str(), "%dx%d", &larghezza, &altezza) != 2) return std::nullopt;
    return std::pair{larghezza, altezza};
}

void tieni(std::shared_ptr<CanaleControllo> canale) {
    stato.canale = canale;
    if (canale->chiaveSchermo())
        stato.ricezione->avvia(*canale->chiaveSchermo(), riferimento(), stato.opzioni.count("tempi") > 0);
    canale->suMessaggio(racconta);
    canale->suFine([](const std::string& motivo) { di("fine " + motivo); });
    const auto schermo = canale->schermoAltrui();
    di("canale " + canale->idAltrui() + " " + std::to_string(static_cast<long>(schermo.larghezza)) + "x" +
       std::to_string(static_cast<long>(schermo.altezza)));
}

void comanda(const std::string& riga) {
    std::istringstream parole(riga);
    std::string comando;
    parole >> comando;
    auto& r = *stato.ricezione;
    const auto manda = [](const Messaggio& m) {
        if (stato.canale) stato.canale->mandaEvento(m);
    };
    if (comando == "accendi") {
        std::uint32_t schermo = 0;
        int larghezza = 0, altezza = 0;
        parole >> schermo >> larghezza >> altezza;
        manda(Messaggio::vistaAccendi(r.porta, schermo, larghezza, altezza, false));
    } else if (comando == "scegli") {
        std::uint32_t schermo = 0;
        parole >> schermo;
        manda(Messaggio::vistaScegli(schermo));
    } else if (comando == "spegni") {
        manda(Messaggio::vistaSpegni());
    } else if (comando == "keyframe") {
        manda(Messaggio::vistaKeyframe());
    } else if (comando == "perdita") {
        float percento = 0;
        parole >> percento;
        r.perdita = percento;
    } else if (comando == "chiedi") {
        r.chiediKeyframe = true;
    } else if (comando == "zitto" || comando == "parla") {
        r.zitto = comando == "zitto";
    } else if (comando == "chiudi") {
        if (stato.canale) stato.canale->chiudi("chiuso a mano");
    }
}

void chiama(int porta, const std::string& ip, const std::string& servizio) {
    const auto& o = stato.opzioni;
    const std::optional<std::string> da = o.count("da") ? std::optional(o.at("da")) : std::nullopt;
    stato.chiamata = PeerRighe::chiamaControllo(porta, ip, servizio, da, {1180, 820}, tieni);
}

// The first control listener announced on the link, resolved, then dialled.
void cerca() {
    static AvahiDirectory elenco(MainQueue::shared());
    static std::unique_ptr<ServiceDirectory::Browse> ricerca;
    static std::unique_ptr<ServiceDirectory::Resolution> risoluzione;
    ServiceDirectory::BrowseEvents eventi;
    eventi.found = [](const ServiceDirectory::FoundService& trovato) {
        if (risoluzione) return;
        ServiceDirectory::ResolveEvents risolto;
        risolto.resolved = [](const ServiceDirectory::ResolvedService& r) {
            if (stato.chiamata || r.addresses.empty()) return;
            di("trovato " + r.addresses.front() + " " + std::to_string(r.port) + " " + r.service.name);
            chiama(r.port, r.addresses.front(), r.service.name);
        };
        risolto.failed = [](const ServiceDirectory::Failure& f) { di("errore " + f.message); };
        risoluzione = elenco.resolve(trovato, std::chrono::seconds(30), std::move(risolto));
    };
    eventi.failed = [](const ServiceDirectory::Failure& f) { di("errore " + f.message); };
    ricerca = elenco.browse("_orvanto-input._tcp", std::move(eventi));
}

} // namespace

int main(int argc, char** argv) {
    auto avvio = PeerRighe::avvia(argc, argv);
    if (!avvio || (avvio->ruolo != "chiama" && avvio->ruolo != "cerca")) return 2;
    stato.opzioni = avvio->opzioni;
    stato.ricezione = std::make_unique<Ricezione>(PeerRighe::valore(stato.opzioni, "da", "0.0.0.0"));
    if (stato.ricezione->porta == 0) return 4;
    di("porta " + std::to_string(stato.ricezione->porta));
    if (avvio->ruolo == "cerca")
        cerca();
    else
        chiama(avvio->porta, PeerRighe::valore(stato.opzioni, "ip", "127.0.0.1"),
               PeerRighe::valore(stato.opzioni, "servizio", "Ascoltatore"));
    PeerRighe::eseguiComandi(comanda);
    std::_Exit(0);
}
