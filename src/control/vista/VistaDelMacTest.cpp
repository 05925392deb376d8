#include "control/vista/VistaDelMac.hpp"

#include "foundation/stream/PacketHeader.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Tipo = EventoMotoreVista::Tipo;
using Settings = VideoEncoderBackend::Settings;
using Failure = VideoEncoderBackend::Failure;

// Everything the fakes were asked, from whichever thread asked.
struct RegistroVista {
    std::mutex m;
    std::optional<Failure> guastoCodifica;
    std::optional<Failure> guastoCambio;
    std::vector<std::int64_t> cambi;                        // bit rates asked of a running backend
    int portaInvio = 0;                                     // the sender's own, from its socket
    std::vector<Settings> creati;                           // one per encoder backend
    std::vector<VideoEncoderBackend::OutputHandler> uscite; // the same
    struct Codificato {
        std::size_t backend;
        std::shared_ptr<const PixelBuffer> immagine;
        bool forzato;
    };
    std::vector<Codificato> codificati;
    std::vector<std::vector<std::uint8_t>> inviati; // frame datagrams, heartbeats left out

    template <class F> auto con(F f) {
        std::lock_guard g(m);
        return f();
    }
};

class BackendVistaFinto final : public VideoEncoderBackend {
  public:
    BackendVistaFinto(RegistroVista& r, std::size_t numero) : r_(r), numero_(numero) {}
    int encode(std::shared_ptr<const PixelBuffer> immagine, bool forza) override {
        r_.con([&] { r_.codificati.push_back({numero_, std::move(immagine), forza}); });
        return 0;
    }
    std::optional<Failure> reconfigure(const Settings& s) override {
        return r_.con([&] {
            r_.cambi.push_back(s.bitrate);
            return r_.guastoCambio;
        });
    }
    void stop() override {}
    std::string encoderName() const override { return "libx264"; }

  private:
    RegistroVista& r_;
    const std::size_t numero_;
};

// One start of the fake capture: the test plays the capture's threads.
struct AvvioFinto {
    std::uint32_t schermo = 0;
    SorgenteVista::SuFotogramma suFotogramma;
    SorgenteVista::Completamento completamento;
    SorgenteVista::SuFermata suFermata;
    bool fermata = false;
};

class SorgenteVistaFinta final : public SorgenteVista {
  public:
    explicit SorgenteVistaFinta(AvvioFinto& a) : a_(a) {}
    void avvia(std::uint32_t schermo, int, int, int, SuFotogramma f, Completamento c, SuFermata s) override {
        a_ = {schermo, std::move(f), std::move(c), std::move(s), false};
    }
    void ferma() override { a_.fermata = true; }

  private:
    AvvioFinto& a_;
};

ParametriVista parametriDiProva(std::uint16_t porta = 40000) {
    ParametriVista p;
    p.schermo = 7;
    p.larghezza = 64;
    p.altezza = 48;
    p.fotogrammi = 30;
    p.banda = 8'000'000;
    p.bandaMassima = 16'000'000;
    p.sorgente = "127.0.0.1";
    p.destinazione = "127.0.0.1";
    p.porta = porta;
    return p;
}

struct BancoVista {
    BancoVista() {
        VistaDelMac::Collaboratori c;
        c.creaSorgente = [this] {
            avvii.emplace_back();
            return std::make_shared<SorgenteVistaFinta>(avvii.back());
        };
        c.schermoAttivo = [this](std::uint32_t s) { return attivi.count(s) > 0; };
        c.permesso = [this] { return permesso; };
        c.fabbricaCodifica = [this](const Settings& s, VideoEncoderBackend::OutputHandler uscita,
                                    Failure& guasto) -> std::unique_ptr<VideoEncoderBackend> {
            return r.con([&]() -> std::unique_ptr<VideoEncoderBackend> {
                r.creati.push_back(s);
                r.uscite.push_back(std::move(uscita));
                if (r.guastoCodifica) {
                    guasto = *r.guastoCodifica;
                    return nullptr;
                }
                return std::make_unique<BackendVistaFinto>(r, r.creati.size() - 1);
            });
        };
        c.creaInvio = [this](const ParametriVista& p) {
            if (guastoInvio) throw *guastoInvio;
            ++invii;
            InvioSchermoDelMac::Collaboratori ic;
            ic.orologio = &orologio;
            ic.manda = [this](int fd, std::span<const std::uint8_t> d, const sockaddr_in&) -> ssize_t {
                sockaddr_in mia{};
                socklen_t l = sizeof mia;
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&mia), &l);
                r.con([&] { r.portaInvio = ntohs(mia.sin_port); });
                const auto h = PacketHeader::fromData(d);
                if (h && !h->isKeepalive()) r.con([&] { r.inviati.emplace_back(d.begin(), d.end()); });
                return ssize_t(d.size());
            };
            return InvioSchermoDelMac::crea(p.sorgente, p.destinazione, p.porta, p.banda, p.bandaMassima, ic);
        };
        c.principale = &principale;
        vista = std::make_unique<VistaDelMac>(std::move(c));
        vista->suEvento = [this](const EventoMotoreVista& e) { eventi.push_back(e); };
    }
    ~BancoVista() {
        vista.reset();
        // The sender's and the encoder's queues may end on their own threads
        // a moment later; they must leave the clock before it goes.
        const auto fine = std::chrono::steady_clock::now() + 20s;
        while (orologio.watchers() > 1 && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(1ms);
    }

    // Lets every queue run what it has, and what that hands on.
    void calma() {
        for (int i = 0; i < 6; ++i) {
            orologio.advance(0ns);
            principale.drain();
        }
    }
    // Moves time in steps of at most 50 ms, as a running machine would.
    void passa(Clock::Duration d) {
        while (d > Clock::Duration::zero()) {
            const auto passo = std::min<Clock::Duration>(d, 50ms);
            orologio.advance(passo);
            d -= passo;
            calma();
        }
        calma();
    }

    // For what comes from the network, in real time: the clock stays.
    bool finche(const std::function<bool()>& fatto) {
        const auto fine = std::chrono::steady_clock::now() + 20s;
        while (!fatto()) {
            if (std::chrono::steady_clock::now() > fine) return false;
            std::this_thread::sleep_for(2ms);
            calma();
        }
        return true;
    }

    void avvia(const ParametriVista& p = parametriDiProva()) {
        vista->avvia(p, SigillatoreVista::crea(Crypto::randomKey()));
        calma();
    }
    // The capture began; its outcome hops to the main queue.
    void partita() {
        avvii.back().completamento(std::nullopt);
        calma();
    }
    std::shared_ptr<const PixelBuffer>
    fotogramma(std::optional<std::chrono::nanoseconds> pts = std::nullopt) {
        auto immagine = std::make_shared<const PixelBuffer>(16, 16);
        avvii.back().suFotogramma(SampleBuffer{immagine, pts, std::nullopt});
        calma();
        return immagine;
    }
    // The last encoder backend hands out one picture.
    void emetti(bool keyframe, std::size_t backend = SIZE_MAX) {
        const auto uscita = r.con([&] { return r.uscite.at(std::min(backend, r.uscite.size() - 1)); });
        const std::vector<std::uint8_t> byte(100, 0x42);
        VideoEncoderBackend::Output o;
        o.bytes = byte;
        o.keyframe = keyframe;
        uscita(o);
        calma();
    }
    // Capture, one picture and its keyframe out: the view has begun.
    void inOnda(const ParametriVista& p = parametriDiProva()) {
        avvia(p);
        partita();
        fotogramma();
        emetti(true);
    }
    std::vector<RegistroVista::Codificato> forzati() {
        return r.con([&] {
            std::vector<RegistroVista::Codificato> f;
            std::copy_if(r.codificati.begin(), r.codificati.end(), std::back_inserter(f),
                         [](const RegistroVista::Codificato& c) { return c.forzato; });
            return f;
        });
    }
    std::vector<std::string> righe() const {
        std::vector<std::string> t;
        const std::string tag = "[VistaDelMac] ";
        for (const auto& riga : log.lines())
            if (auto p = riga.find(tag); p != std::string::npos) t.push_back(riga.substr(p + tag.size()));
        return t;
    }
    std::vector<std::uint32_t> numeriInviati() {
        return r.con([&] {
            std::vector<std::uint32_t> n;
            for (const auto& d : r.inviati)
                if (const auto h = PacketHeader::fromData(d)) n.push_back(h->frameID);
            return n;
        });
    }
    std::size_t quantiInviati() {
        return r.con([&] { return r.inviati.size(); });
    }

    CapturedLog log;
    ManualClock orologio;
    MainQueue principale{orologio};
    RegistroVista r;
    std::vector<AvvioFinto> avvii{};
    std::set<std::uint32_t> attivi{7};
    bool permesso = true;
    std::optional<InvioSchermoDelMac::Errore> guastoInvio;
    int invii = 0;
    std::vector<EventoMotoreVista> eventi;
    std::unique_ptr<VistaDelMac> vista;
};

const EventoMotoreVista eventoPartito{Tipo::partito};

TEST(VistaDelMac, PresentationTimesOnlyRise) {
    struct Caso {
        const char* nome;
        std::optional<std::chrono::nanoseconds> delCampione, ultimo;
        int fotogrammi;
        std::chrono::nanoseconds atteso;
    };
    const auto adesso = std::chrono::nanoseconds(5s);
    for (const auto& k : {
             Caso{"its own time", 2s, 1s, 30, 2s},
             Caso{"none after one: a frame later", std::nullopt, 1s, 30,
                  1s + std::chrono::nanoseconds(1s) / 30},
             Caso{"none at rate 0: a second later", std::nullopt, 1s, 0, 2s},
             Caso{"none and none before: the clock", std::nullopt, std::nullopt, 30, adesso},
             Caso{"the same: a millisecond later", 1s, 1s, 30, 1001ms},
             Caso{"earlier: a millisecond later", 500ms, 1s, 30, 1001ms},
             Caso{"the first has its own", 3s, std::nullopt, 30, 3s},
         }) {
        SCOPED_TRACE(k.nome);
        EXPECT_EQ(VistaDelMac::prossimoPTS(k.delCampione, k.ultimo, k.fotogrammi, adesso), k.atteso);
    }
}

TEST(VistaDelMac, TheFirstFrameOutStartsTheViewAtTheSendersRate) {
    BancoVista b;
    b.avvia();
    ASSERT_EQ(b.avvii.size(), 1u);
    EXPECT_EQ(b.avvii[0].schermo, 7u);
    const auto s = b.r.con([&] { return b.r.creati.at(0); });
    EXPECT_EQ(s.bitrate, 8'000'000);
    EXPECT_EQ(s.fps, 30);
    EXPECT_EQ(s.gop, 60);
    b.partita();
    const auto immagine = b.fotogramma(1s);
    ASSERT_EQ(b.r.con([&] { return b.r.codificati.size(); }), 1u);
    EXPECT_EQ(b.r.con([&] { return b.r.codificati[0].immagine; }), immagine);
    EXPECT_TRUE(b.eventi.empty());
    b.emetti(true);
    EXPECT_EQ(b.quantiInviati(), 1u);
    EXPECT_EQ(b.eventi, std::vector<EventoMotoreVista>{eventoPartito});
    // Past the first-frame deadline and into the sender's silence.
    b.passa(11s);
    EXPECT_EQ(b.eventi, (std::vector<EventoMotoreVista>{eventoPartito, {Tipo::silenzio}}));
    EXPECT_EQ(b.righe().at(0), "avvio 1: schermo 7, 64×48, H.264, 30 f/s");
}

TEST(VistaDelMac, ACaptureThatNeverDeliversFailsOnceAtFiveSeconds) {
    BancoVista b;
    b.avvia();
    b.partita();
    b.passa(4900ms);
    EXPECT_TRUE(b.eventi.empty());
    b.passa(100ms);
    EXPECT_EQ(b.eventi, (std::vector<EventoMotoreVista>{{Tipo::nonPartito, MotivoVista::guasto}}));
    EXPECT_TRUE(b.avvii[0].fermata);
    const auto righe = b.righe();
    EXPECT_NE(std::find(righe.begin(), righe.end(),
                        "nessun fotogramma uscito in 5 s dalla richiesta della cattura"),
              righe.end());
    // A frame of that start turning up late reaches nobody.
    b.fotogramma();
    b.emetti(true);
    b.passa(1s);
    EXPECT_EQ(b.eventi.size(), 1u);
    EXPECT_EQ(b.quantiInviati(), 0u);
}

TEST(VistaDelMac, AFailedStartIsReportedByItsCause) {
    struct Caso {
        const char* nome;
        bool invioRotto, codificaRotta, catturaRotta, schermoAttivo, permesso;
        std::vector<EventoMotoreVista> eventi;
        std::string riga;
    };
    const auto no = [](MotivoVista m) { return std::vector<EventoMotoreVista>{{Tipo::nonPartito, m}}; };
    for (const auto& k : {
             Caso{"sender", true, false, false, true, true, no(MotivoVista::guasto),
                  "l'invio non parte: indirizzo \"nessuno\""},
             Caso{"encoder", false, true, false, true, true, no(MotivoVista::codificatore),
                  "il codificatore non parte: creazione, stato -22"},
             Caso{"capture", false, false, true, true, true, no(MotivoVista::guasto),
                  "la cattura non parte: schermo 7 non trovato"},
             Caso{"capture without permission", false, false, true, true, false, no(MotivoVista::permesso),
                  "la cattura non parte: schermo 7 non trovato"},
             Caso{"capture of a monitor gone",
                  false,
                  false,
                  true,
                  false,
                  true,
                  {{Tipo::schermoSparito}},
                  "lo schermo 7 non è più fra quelli attivi"},
         }) {
        SCOPED_TRACE(k.nome);
        BancoVista b;
        if (k.invioRotto)
            b.guastoInvio = InvioSchermoDelMac::Errore{InvioSchermoDelMac::Errore::Indirizzo{"nessuno"}};
        if (k.codificaRotta) b.r.guastoCodifica = Failure{Failure::Stage::create, "", -22};
        if (!k.schermoAttivo) b.attivi.clear();
        b.permesso = k.permesso;
        b.avvia();
        if (k.catturaRotta)
            b.avvii.at(0).completamento(SorgenteVista::Errore{SorgenteVista::Errore::SchermoNonTrovato{7}});
        b.passa(1s);
        EXPECT_EQ(b.eventi, k.eventi);
        const auto righe = b.righe();
        EXPECT_NE(std::find(righe.begin(), righe.end(), k.riga), righe.end()) << righe.back();
        if (!b.avvii.empty() && k.schermoAttivo) {
            EXPECT_TRUE(b.avvii[0].fermata);
        }
    }
}

TEST(VistaDelMac, AMonitorGoneIsReportedOnceWithinAQuarterSecondUntilTheNextStart) {
    BancoVista b;
    b.inOnda();
    b.attivi.clear();
    b.passa(250ms);
    const std::vector<EventoMotoreVista> unaVolta{eventoPartito, {Tipo::schermoSparito}};
    EXPECT_EQ(b.eventi, unaVolta);
    b.passa(2s);
    EXPECT_EQ(b.eventi, unaVolta);
    b.avvia();
    b.partita();
    b.passa(250ms);
    EXPECT_EQ(b.eventi.back(), EventoMotoreVista{Tipo::schermoSparito});
    EXPECT_EQ(b.eventi.size(), 3u);
}

TEST(VistaDelMac, AStopByTheSystemLooksAtTheMonitorASecondLater) {
    struct Caso {
        const char* nome;
        bool via, viaSubito;
        EventoMotoreVista evento;
    };
    for (const auto& k : {Caso{"still there", false, false, {Tipo::fermatoDalSistema}},
                          Caso{"gone by then", true, false, {Tipo::schermoSparito}},
                          Caso{"gone already", true, true, {Tipo::schermoSparito}}}) {
        SCOPED_TRACE(k.nome);
        BancoVista b;
        b.inOnda();
        if (k.viaSubito) b.attivi.clear();
        b.avvii[0].suFermata("CaptureError: the X server went away");
        b.calma();
        if (!k.viaSubito) {
            EXPECT_EQ(b.eventi.size(), 1u) << "not before the re-check";
        }
        b.passa(200ms);
        if (k.via) b.attivi.clear();
        b.passa(800ms);
        EXPECT_EQ(b.eventi, (std::vector<EventoMotoreVista>{eventoPartito, k.evento}));
        b.passa(2s);
        EXPECT_EQ(b.eventi.size(), 2u);
        const auto righe = b.righe();
        const bool detta =
            std::find(righe.begin(), righe.end(),
                      "la cattura si è fermata da sola: CaptureError: the X server went away") != righe.end();
        EXPECT_EQ(detta, !k.via);
    }
}

TEST(VistaDelMac, AfterAStopTheOldStartsLateNewsDoesNothing) {
    BancoVista b;
    b.avvia();
    b.vista->ferma();
    EXPECT_TRUE(b.avvii[0].fermata);
    b.avvii[0].completamento(std::nullopt);
    b.avvii[0].suFermata("CaptureError: late");
    b.avvii[0].suFotogramma(SampleBuffer{std::make_shared<const PixelBuffer>(16, 16), 1s, std::nullopt});
    b.emetti(true);
    b.passa(6s);
    EXPECT_TRUE(b.eventi.empty());
    EXPECT_EQ(b.r.con([&] { return b.r.codificati.size(); }), 0u);
    EXPECT_EQ(b.quantiInviati(), 0u);
}

TEST(VistaDelMac, ARestartKeepsTheSenderOnTheSamePathAndDropsTheOldEncodersOutput) {
    BancoVista b;
    b.inOnda();
    b.avvia();
    EXPECT_EQ(b.invii, 1);
    EXPECT_EQ(b.righe().back(), "avvio 2: schermo 7, 64×48, H.264, 30 f/s, stessa strada");
    b.partita();
    b.emetti(true, 0); // the first start's encoder, late
    EXPECT_EQ(b.quantiInviati(), 1u);
    b.fotogramma();
    b.emetti(true);
    // The framer numbers on across the restart.
    EXPECT_EQ(b.numeriInviati(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(b.eventi, (std::vector<EventoMotoreVista>{eventoPartito, eventoPartito}));
    b.avvia(parametriDiProva(40001));
    EXPECT_EQ(b.invii, 2);
    EXPECT_EQ(b.righe().back(), "avvio 3: schermo 7, 64×48, H.264, 30 f/s");
}

TEST(VistaDelMac, DeviceKeyframeRequestsAreLimitedAndAStillScreenIsEncodedAgain) {
    BancoVista b;
    b.inOnda();
    const auto trattenuto = b.r.con([&] { return b.r.codificati.back().immagine; });
    b.vista->chiediKeyframe();
    b.passa(90ms);
    EXPECT_TRUE(b.forzati().empty());
    b.passa(10ms);
    ASSERT_EQ(b.forzati().size(), 1u);
    EXPECT_EQ(b.forzati()[0].immagine, trattenuto);
    // 0.3 s after the first: ignored, even with the keyframe still pending.
    b.passa(200ms);
    b.vista->chiediKeyframe();
    b.passa(200ms);
    EXPECT_EQ(b.forzati().size(), 1u);
    // 0.6 s after the first: taken.
    b.passa(100ms);
    b.vista->chiediKeyframe();
    b.passa(100ms);
    EXPECT_EQ(b.forzati().size(), 2u);
}

TEST(VistaDelMac, AKeyframeComesAtLeastEvery1_6Seconds) {
    BancoVista b;
    b.inOnda();
    b.passa(1500ms);
    EXPECT_TRUE(b.forzati().empty());
    // The next quarter-second check finds 1.6 s gone; the held picture follows 0.1 s later.
    b.passa(350ms);
    ASSERT_EQ(b.forzati().size(), 1u);
    // While that keyframe is pending no other is asked for.
    b.passa(1s);
    EXPECT_EQ(b.forzati().size(), 1u);
    b.emetti(true);
    b.passa(1500ms);
    EXPECT_EQ(b.forzati().size(), 1u);
    b.passa(350ms);
    EXPECT_EQ(b.forzati().size(), 2u);
}

// The device, on a loopback socket of its own: the sender takes
// acknowledgements only from where its frames go.
struct DispositivoVista {
    DispositivoVista() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        porta = ntohs(a.sin_port);
    }
    ~DispositivoVista() { ::close(fd); }
    void riscontro(int verso, bool keyframe, float perdita) {
        const auto dati = PacketHeader::ack(keyframe, perdita);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(verso));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd, dati.data(), dati.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    int fd;
    std::uint16_t porta;
};

TEST(VistaDelMac, TheDevicesAcknowledgementsSetTheRateAndAskForKeyframes) {
    struct Caso {
        const char* nome;
        bool rifiutato;
    };
    for (const auto& k : {Caso{"taken", false}, Caso{"refused", true}}) {
        SCOPED_TRACE(k.nome);
        BancoVista b;
        DispositivoVista dispositivo;
        if (k.rifiutato) b.r.guastoCambio = Failure{Failure::Stage::configure, "b", -22};
        b.inOnda(parametriDiProva(dispositivo.porta));
        const int verso = b.r.con([&] { return b.r.portaInvio; });
        ASSERT_NE(verso, 0);
        // 10 % lost: down by 30 %, at once.
        dispositivo.riscontro(verso, false, 10);
        ASSERT_TRUE(b.finche([&] { return !b.r.con([&] { return b.r.cambi.empty(); }); }));
        EXPECT_EQ(b.r.con([&] { return b.r.cambi; }), std::vector<std::int64_t>{5'600'000});
        ASSERT_TRUE(b.finche([&] { return b.eventi.size() == 2; }));
        EXPECT_EQ(b.eventi.back(), EventoMotoreVista{Tipo::primoRiscontro});
        const auto righe = b.log.lines();
        const bool rifiuto = std::any_of(righe.begin(), righe.end(), [](const std::string& r) {
            return r.find("[CodificaSchermoDelMac] banda non cambiata (impostazione b, stato -22)") !=
                   std::string::npos;
        });
        EXPECT_EQ(rifiuto, k.rifiutato);

        // A keyframe asked for in an acknowledgement forces the next picture;
        // the clock stands, so the cadence asks for none.
        dispositivo.riscontro(verso, true, 0);
        EXPECT_TRUE(b.finche([&] {
            b.fotogramma();
            return !b.forzati().empty();
        }));
    }
}

} // namespace
} // namespace orvanto
