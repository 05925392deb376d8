// The view's whole chain in one process: X11 capture of a dummy Xorg's
// monitors, libx264, sealing and the UDP sender, read back on the loopback
// as a device would.
#include "control/vista/CatturaSchermoDelMac.hpp"
#include "control/vista/VistaDelMac.hpp"
#include "foundation/stream/PacchettoSchermo.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/capture/TestPainter.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/video/TestDecoder.hpp"
#include "platform/video/VideoDecoderBackend.hpp"
#include "receiver/pipeline/PacketReassembler.hpp"
#include "support/CapturedLog.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Tipo = EventoMotoreVista::Tipo;

// One frame as the device saw it.
struct Ricevuto {
    std::uint32_t numero = 0; // the framer's
    bool keyframe = false;
    bool idr = false;
    bool decodificato = false;
    std::chrono::steady_clock::time_point quando;
};

// The device: reads the stream on a loopback socket, opens, decodes and
// acknowledges every frame, on a thread of its own.
class DispositivoFinto {
  public:
    explicit DispositivoFinto(const Crypto::SymmetricKey& chiave) : chiave_(chiave) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int posto = 4 * 1024 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &posto, sizeof posto);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        porta = ntohs(a.sin_port);
        VideoDecoderBackend::Failure guasto;
        decoder_ = VideoDecoderBackend::openSoftware(VideoCodec::h264, guasto);
        riassembla_.frameHandler = [this](std::span<const std::uint8_t> f, bool k, std::uint32_t n) {
            fotogramma(f, k, n);
        };
        filo_ = std::thread([this] { leggi(); });
    }
    ~DispositivoFinto() {
        basta_ = true;
        filo_.join();
        ::close(fd_);
    }

    template <class P> bool aspetta(P pronto, std::chrono::seconds entro = 30s) {
        std::unique_lock g(m_);
        return cv_.wait_for(g, entro, [&] { return pronto(ricevuti_); });
    }
    std::vector<Ricevuto> ricevuti() {
        std::lock_guard g(m_);
        return ricevuti_;
    }

    std::uint16_t porta = 0;

  private:
    void leggi() {
        std::vector<std::uint8_t> dati(16384);
        while (!basta_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            sockaddr_in da{};
            socklen_t l = sizeof da;
            const ssize_t n =
                ::recvfrom(fd_, dati.data(), dati.size(), 0, reinterpret_cast<sockaddr*>(&da), &l);
            if (n <= 0) continue;
            mittente_ = da;
            riassembla_.ingest(std::span(dati.data(), std::size_t(n)));
        }
    }

    void fotogramma(std::span<const std::uint8_t> sigillato, bool keyframe, std::uint32_t numero) {
        Ricevuto r{numero, keyframe, false, false, std::chrono::steady_clock::now()};
        if (const auto aperto = PacchettoSchermo::apri(sigillato, chiave_)) {
            for (const auto& u : TestDecoder::nalUnits(VideoCodec::h264, aperto->carico))
                if (u.type == 5) r.idr = true;
            decoder_->decode(aperto->carico, [&](const VideoDecoderBackend::Output& o) {
                if (o.status == 0 && o.picture) r.decodificato = true;
            });
        }
        const auto ack = PacketHeader::ack(false, 0);
        ::sendto(fd_, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&mittente_),
                 sizeof mittente_);
        std::lock_guard g(m_);
        ricevuti_.push_back(r);
        cv_.notify_all();
    }

    const Crypto::SymmetricKey chiave_;
    int fd_ = -1;
    std::unique_ptr<VideoDecoderBackend> decoder_;
    PacketReassembler riassembla_{500};
    sockaddr_in mittente_{};
    std::atomic<bool> basta_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Ricevuto> ricevuti_;
    std::thread filo_;
};

class CatenaVista : public testing::Test {
  protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
        ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 360, "--right-of", "DUMMY0"));
        displays = Displays::x11(server.name());
        monitor = displays->list();
        ASSERT_EQ(monitor.size(), 2u);
        ::setenv("ORVANTO_ACCELERAZIONE_VIDEO", "software", 1);
        pittore = std::thread([this] {
            TestPainter pittura(server.name(), 0, 0, 1600, 360);
            std::unique_lock g(fine);
            for (int n = 0; !basta.wait_for(g, 30ms, [&] { return finito; }); ++n)
                pittura.paint(n);
        });
    }
    void TearDown() override {
        if (pittore.joinable()) {
            {
                std::lock_guard g(fine);
                finito = true;
            }
            basta.notify_all();
            pittore.join();
        }
        ::unsetenv("ORVANTO_ACCELERAZIONE_VIDEO");
        EXPECT_TRUE(GlobalQueue::waitIdle(20s));
    }

    VistaDelMac::Collaboratori collaboratori() {
        auto c = VistaDelMac::predefiniti(principale);
        c.creaSorgente = [this] {
            return CatturaSchermoDelMac::crea(
                {X11Capture::factory(server.name()), [d = displays] { return d->list(); }});
        };
        c.schermoAttivo = [d = displays](std::uint32_t s) {
            const auto elenco = d->list();
            return std::any_of(elenco.begin(), elenco.end(), [s](const DisplayInfo& i) { return i.id == s; });
        };
        c.permesso = [] { return true; };
        return c;
    }
    ParametriVista parametriDi(std::uint32_t schermo) const {
        ParametriVista p;
        p.schermo = schermo;
        p.larghezza = 320;
        p.altezza = 180;
        p.fotogrammi = 30;
        p.banda = 2'000'000;
        p.bandaMassima = 8'000'000;
        p.sorgente = "127.0.0.1";
        p.destinazione = "127.0.0.1";
        p.porta = dispositivo.porta;
        return p;
    }
    bool finche(const std::function<bool()>& fatto) { return principale.runUntil(fatto, 30s); }

    TestXServer server{TestXServer::Kind::dummy};
    std::shared_ptr<Displays> displays;
    std::vector<DisplayInfo> monitor;
    MainQueue principale;
    const Crypto::SymmetricKey chiave = Crypto::randomKey();
    DispositivoFinto dispositivo{chiave};
    std::mutex fine;
    std::condition_variable basta;
    bool finito = false;
    std::thread pittore;
};

TEST_F(CatenaVista, DecodableKeyframesReachTheDeviceAndNumbersGoOnOntoTheSecondMonitor) {
    CapturedLog log;
    std::vector<EventoMotoreVista> eventi;
    auto vista = std::make_unique<VistaDelMac>(collaboratori());
    vista->suEvento = [&](const EventoMotoreVista& e) { eventi.push_back(e); };
    const auto sigillatore = SigillatoreVista::crea(chiave);
    const auto conta = [&](Tipo t) {
        return std::count_if(eventi.begin(), eventi.end(),
                             [t](const EventoMotoreVista& e) { return e.tipo == t; });
    };

    // The engine's own 5 s deadline bounds the first frame out.
    vista->avvia(parametriDi(monitor[0].id), sigillatore);
    ASSERT_TRUE(finche([&] { return conta(Tipo::partito) == 1 || conta(Tipo::nonPartito) > 0; }));
    ASSERT_EQ(conta(Tipo::nonPartito), 0);
    ASSERT_TRUE(dispositivo.aspetta([](const auto& r) {
        return std::any_of(r.begin(), r.end(), [](const Ricevuto& f) { return f.idr && f.decodificato; });
    }));
    EXPECT_TRUE(finche([&] { return conta(Tipo::primoRiscontro) == 1; }));

    // Four IDR pictures make three gaps of the cadence.
    const auto idr = [](const std::vector<Ricevuto>& r) {
        std::vector<Ricevuto> k;
        std::copy_if(r.begin(), r.end(), std::back_inserter(k), [](const Ricevuto& f) { return f.idr; });
        return k;
    };
    ASSERT_TRUE(finche([&] { return idr(dispositivo.ricevuti()).size() >= 4; }));
    const auto primi = idr(dispositivo.ricevuti());
    // 1.6 s and the quarter-second check, with room for a loaded machine.
    for (std::size_t i = 1; i < primi.size(); ++i)
        EXPECT_LE(primi[i].quando - primi[i - 1].quando, 3200ms) << i;
    for (const auto& f : primi)
        EXPECT_TRUE(f.keyframe && f.decodificato) << f.numero;

    const auto ultimo = dispositivo.ricevuti().back().numero;
    const auto quanti = dispositivo.ricevuti().size();
    vista->avvia(parametriDi(monitor[1].id), sigillatore);
    ASSERT_TRUE(finche([&] { return conta(Tipo::partito) == 2 || conta(Tipo::nonPartito) > 0; }));
    ASSERT_EQ(conta(Tipo::nonPartito), 0);
    ASSERT_TRUE(dispositivo.aspetta([&](const auto& r) {
        return std::any_of(r.begin() + std::ptrdiff_t(quanti), r.end(),
                           [](const Ricevuto& f) { return f.idr && f.decodificato; });
    }));
    const auto dopo = dispositivo.ricevuti();
    EXPECT_GT(dopo[quanti].numero, ultimo);
    const auto righe = log.lines();
    EXPECT_TRUE(std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
        return r.find("[VistaDelMac] avvio 2: schermo") != std::string::npos &&
               r.ends_with("320×180, H.264, 30 f/s, stessa strada");
    }));
    EXPECT_EQ(conta(Tipo::primoRiscontro), 1); // one sender throughout

    vista->ferma();
    vista.reset();
}

} // namespace
} // namespace orvanto
