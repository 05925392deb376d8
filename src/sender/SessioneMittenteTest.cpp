#include "sender/SessioneMittente.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/CodiceSchermo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "platform/virtualdisplayhost/FakeVirtualDisplayHost.hpp"
#include "sender/pipeline/CursorTracker.hpp"
#include "screen/PassiCollegamento.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/SenderEngineProva.hpp"
#include "sender/pipeline/SvegliaSchermo.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "virtualdisplay/AttesaSuOrologio.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Passo = PassiCollegamento::StepState;

// Streams that deliver what the test hands them, on the capture queue.
struct Flussi {
    struct Fatto {
        WorkQueue* coda;
        CaptureStream::Handlers handlers;
    };
    std::mutex mutex;
    std::vector<Fatto> fatti;
    std::optional<std::string> avvioFallisce;
    // When valid, a start waits for it.
    std::shared_future<void> avvioPermesso;
    // Pictures asked of the streams.
    std::atomic<int> richieste{0};
    // When set, what a stream asked for a picture delivers next, on its
    // queue, as a capture does on a still screen.
    std::function<CapturedSample()> suRichiesta;

    CaptureStreamFactory factory() {
        return [this](const CaptureConfig&, WorkQueue& coda, CaptureStream::Handlers handlers) {
            std::lock_guard lock(mutex);
            fatti.push_back({&coda, handlers});
            struct Flusso : CaptureStream {
                std::optional<std::string> fallisce;
                std::shared_future<void> permesso;
                std::atomic<int>* richieste = nullptr;
                Flussi* flussi = nullptr;
                WorkQueue* coda = nullptr;
                CaptureStream::Handlers handlers;
                void start() override {
                    if (permesso.valid()) permesso.wait();
                    if (fallisce) throw CaptureError(*fallisce);
                }
                void stop() override {}
                void update(const CaptureConfig&) override {}
                void requestFrame() override {
                    ++*richieste;
                    if (flussi->suRichiesta)
                        coda->async([h = handlers, campione = flussi->suRichiesta()] { h.onSample(campione); });
                }
            };
            auto flusso = std::make_unique<Flusso>();
            flusso->fallisce = avvioFallisce;
            flusso->permesso = avvioPermesso;
            flusso->richieste = &richieste;
            flusso->flussi = this;
            flusso->coda = &coda;
            flusso->handlers = handlers;
            return std::unique_ptr<CaptureStream>(std::move(flusso));
        };
    }
    std::size_t quanti() {
        std::lock_guard lock(mutex);
        return fatti.size();
    }
    void consegna(CapturedSample campione) {
        Fatto f;
        {
            std::lock_guard lock(mutex);
            f = fatti.back();
        }
        std::promise<void> fatto;
        f.coda->async([&] {
            f.handlers.onSample(campione);
            fatto.set_value();
        });
        fatto.get_future().wait();
    }
};

// What the encoders were given: each picture and whether a keyframe was asked of it.
struct Codificati {
    std::mutex mutex;
    std::vector<std::pair<const PixelBuffer*, bool>> dati;
    std::size_t quanti() {
        std::lock_guard lock(mutex);
        return dati.size();
    }
};

// Takes every picture and puts out one keyframe.
class BackendFinto final : public VideoEncoderBackend {
public:
    BackendFinto(OutputHandler output, Codificati& codificati) : output_(std::move(output)), codificati_(codificati) {}
    int encode(std::shared_ptr<const PixelBuffer> picture, bool forceKeyframe) override {
        {
            std::lock_guard lock(codificati_.mutex);
            codificati_.dati.emplace_back(picture.get(), forceKeyframe);
        }
        static const std::uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88, 0x84};
        Output output;
        output.bytes = bytes;
        output.keyframe = true;
        output_(output);
        return 0;
    }
    std::optional<Failure> reconfigure(const Settings&) override { return std::nullopt; }
    void stop() override {}
    std::string encoderName() const override { return "finto"; }

private:
    OutputHandler output_;
    Codificati& codificati_;
};

class SessioneMittenteTest : public ::testing::Test, public SchermoDellaSessione::Motore {
protected:
    void SetUp() override {
        isolateSettings();
        // Read once per process: the pointer channel is on for every test, on the fake monitors.
        ::setenv("ORVANTO_CURSOR_OVERLAY", "on", 1);
        ::setenv("ORVANTO_ATTESA_AVVIO", "0", 1);
        ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
        RiepilogoSessione::condiviso().azzera();
        passi_->mostra({"Ricerca", "Collegamento", "Schermo", "Cattura", "Streaming"});
        framer_.packetHandler = [this](PacketFramer::Datagram, std::uint32_t, bool) { ++datagrammi; };
        host = std::make_shared<FakeVirtualDisplayHost>(orologioSchermo);
        senzaSchermo_ = orologioSchermo.watchers();
        display_ = VirtualDisplay::make(host, orologioSchermo, &main);
        capture_ = ScreenCapture::create({displays, flussi.factory(), &main, &orologio});
        UDPSender::Ambiente ambiente;
        ambiente.clock = &orologio;
        ambiente.mainQueue = &main;
        ambiente.invio = [](int, std::span<const UDPSender::Datagram> d, const sockaddr_in&) {
            return UDPSender::EsitoInvio{d.size(), 0};
        };
        sender_ = UDPSender::create(ambiente);
        config_ = VirtualDisplayConfig::defaultConfig();
        config_->adattaAllAltroMac = true;
        SessioneMittente::Opzioni& o = opzioni;
        o.displays = displays;
        o.login = login;
        o.creaEncoder = [this](std::int32_t w, std::int32_t h) {
            return VideoEncoder::create(w, h, orologio,
                                        [this, w, h](const VideoEncoderBackend::Settings&,
                                                     VideoEncoderBackend::OutputHandler output,
                                                     VideoEncoderBackend::Failure& failure) -> std::unique_ptr<VideoEncoderBackend> {
                                            if (rifiutaTutto) {
                                                failure = {VideoEncoderBackend::Failure::Stage::open, {}, -22};
                                                return nullptr;
                                            }
                                            std::lock_guard lock(mutex);
                                            encoderFatti.emplace_back(w, h);
                                            return std::make_unique<BackendFinto>(std::move(output), codificati);
                                        });
        };
        o.creaTracker = [this](std::uint32_t id, std::function<void(std::vector<std::uint8_t>)> invia) {
            return CursorTracker::create(id, std::move(invia), {displays, &main, &orologio, {}});
        };
        o.creaSveglia = [](std::uint32_t, std::int64_t, std::function<double()>, std::function<void()>) {
            return std::shared_ptr<SvegliaSchermo>();
        };
        o.orologi = [] { return GuardianoCattura::Orologi{}; };
        o.permesso = [] { return true; };
        o.fuoriDalMain = [this](std::function<void()> lavoro) {
            lavori.push_back(std::async(std::launch::async, std::move(lavoro)));
            return true;
        };
        o.dichiarazioni = [this] { return dichiarate; };
        o.codiceRicevitore = [this] { return codiceRicevitore; };
        sessioneSchermo = std::make_unique<SessioneMittente>(*this, o);
    }
    void TearDown() override {
        SenderConfig::gradinoAttuale = 0;
        sessioneSchermo.reset();
        for (auto& lavoro : lavori) {
            while (lavoro.wait_for(1ms) != std::future_status::ready) muoviSchermo();
        }
        lavori.clear();  // a finished job's state still holds what it captured, the display among it
        std::weak_ptr<ScreenCapture> debole = capture_;
        capture_.reset();
        EXPECT_TRUE(debole.expired());
        // A job on the display's own queue may hold it a moment longer and destroy it there; the display reads
        // the screen clock as it goes, so the clock must outlive it.
        std::weak_ptr<VirtualDisplay> schermo = display_;
        display_.reset();
        const auto limite = std::chrono::steady_clock::now() + 10s;
        while (!schermo.expired() && std::chrono::steady_clock::now() < limite) orologioSchermo.advance(10ms);
        EXPECT_TRUE(schermo.expired());
        // Expired as its destructor begins: the host's thread may still be inside it, and the display's own
        // queue leaves the clock only as that destructor ends.
        host->settle();
        while (orologioSchermo.watchers() > senzaSchermo_ && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(orologioSchermo.watchers(), senzaSchermo_);
        for (const char* v : {"ORVANTO_CURSOR_OVERLAY", "ORVANTO_ATTESA_AVVIO", "ORVANTO_ATTESA_MODI"}) ::unsetenv(v);
    }

    // What the session borrows of the engine.
    WorkQueue& mainQueue() override { return main; }
    Clock& clock() override { return orologio; }
    std::uint64_t sessioneCorrente() const override { return sessione; }
    void registra(const std::string& testo) override { Log::line("SenderEngine", testo); }
    PassiCollegamento* passi() override { return passi_.get(); }
    FinestraSessione* launchWindow() override { return finestra ? &*finestra : nullptr; }
    MotoreSchermo& motoreSchermo() override { return schermo_; }
    UDPSender& sender() override { return *sender_; }
    PacketFramer& framer() override { return framer_; }
    const std::shared_ptr<VirtualDisplay>& virtualDisplay() override { return display_; }
    const std::shared_ptr<ScreenCapture>& capture() override { return capture_; }
    bool pipelineStarted() const override { return *pipeline; }
    std::shared_ptr<const std::atomic<bool>> segnalePipeline() const override { return pipeline; }
    bool captureStarted() const override { return catturaPartita; }
    std::optional<std::string> sorgenteVideo() const override { return std::nullopt; }
    std::string connectedDestIP() const override { return "10.0.0.2"; }
    EncoderProfile currentEncoderProfile() const override { return EncoderProfile::intelTuned(); }
    std::optional<VirtualDisplayConfig> configSchermoRichiesta() const override { return config_; }
    void impostaConfigSchermoRichiesta(std::optional<VirtualDisplayConfig> config) override { config_ = config; }
    void catturaAvviata(bool avviata, const std::string&) override {
        catturaPartita = avviata;
        ++avvii;
    }
    void interrompiTrasmissione() override {
        ++interruzioni;
        ++sessione;
        catturaPartita = false;
        *pipeline = false;
        capture_->stop([] {});
    }
    void fallimentoEncoder() override { ++fallimentiEncoder; }
    void catturaFermataDalSistema() override {}
    void fineSessione() override {}

    // A capture running whose frames the encoder refuses at the ladder's last rung.
    void catturaConEncoderRifiutato() {
        SenderConfig::gradinoAttuale = 4;
        rifiutaTutto = true;
        sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
        sessioneSchermo->avvia("10.0.0.2", 1);
        ASSERT_TRUE(guida([&] { return avvii == 1; }));
    }
    // Moves the display's clock when it waits on it, once.
    void muoviSchermo() {
        if (auto inizio = display_->attesa().attendiInizio(attesaVista, 1ms)) {
            attesaVista = inizio->numero;
            orologioSchermo.advance(std::max(Clock::Duration::zero(), inizio->fine - orologioSchermo.now()));
        }
    }
    // Runs the main queue, the display's waits and the capture's monitor list until `fatto`.
    bool guida(const std::function<bool()>& fatto) {
        const auto limite = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < limite) {
            if (display_->isActive() && !monitorElencato) {
                DisplayInfo monitor;
                monitor.id = display_->displayID();
                monitor.width = 2560;
                monitor.height = 1600;
                displays->set({monitor});
                monitorElencato = true;
            }
            main.drain();
            if (fatto()) return true;
            muoviSchermo();
        }
        return false;
    }
    std::size_t righeCon(std::string_view testo) const {
        std::size_t n = 0;
        for (const auto& riga : log.lines())
            if (riga.find(testo) != std::string::npos) ++n;
        return n;
    }
    bool riga(std::string_view testo) const { return righeCon(testo) > 0; }
    CapturedSample campione(int w = 2560, int h = 1600) {
        CapturedSample c;
        c.status = FrameStatus::complete;
        c.buffer.image = std::make_shared<PixelBuffer>(w, h);
        c.buffer.presentationTime = std::chrono::duration_cast<std::chrono::nanoseconds>(orologio.now().time_since_epoch());
        return c;
    }

    CapturedLog log;
    ManualClock orologio{Clock::TimePoint{} + 1000s};
    ManualClock orologioSchermo{Clock::TimePoint{} + 1000s};
    MainQueue main{orologio};
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FakeLoginSession> login = std::make_shared<FakeLoginSession>();
    std::shared_ptr<FakeVirtualDisplayHost> host;
    Flussi flussi;
    std::shared_ptr<PassiCollegamento> passi_ = std::make_shared<PassiCollegamento>(PassiCollegamento::Lato::estende);
    PacketFramer framer_;
    prova::MotoreSchermoRegistrato schermo_;
    std::shared_ptr<UDPSender> sender_;
    std::shared_ptr<VirtualDisplay> display_;
    std::size_t senzaSchermo_ = 0; // the screen clock's queues before the display
    std::shared_ptr<ScreenCapture> capture_;
    std::optional<VirtualDisplayConfig> config_;
    std::optional<prova::FinestraRegistrata> finestra;
    std::optional<std::string> codiceRicevitore;
    SceltaSchermo::Dichiarazioni dichiarate{std::pair{2560, 1600}, 2, std::nullopt, std::nullopt};
    SessioneMittente::Opzioni opzioni;
    std::vector<std::future<void>> lavori;
    std::uint64_t attesaVista = 0;
    bool monitorElencato = false;

    std::uint64_t sessione = 1;
    std::shared_ptr<std::atomic<bool>> pipeline = std::make_shared<std::atomic<bool>>(true);
    bool catturaPartita = false;
    std::atomic<bool> rifiutaTutto{false};
    int avvii = 0;
    int interruzioni = 0;
    int fallimentiEncoder = 0;
    std::atomic<int> datagrammi{0};
    std::mutex mutex;
    std::vector<std::pair<int, int>> encoderFatti;
    Codificati codificati;
    std::unique_ptr<SessioneMittente> sessioneSchermo;
};

TEST_F(SessioneMittenteTest, DalloSchermoAlPrimoFotogrammaCodificato) {
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    EXPECT_EQ(passi_->stato(1), Passo::completed);
    EXPECT_TRUE(sessioneSchermo->creazioneInCorso());
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    EXPECT_EQ(config_->preset, VirtualDisplayConfig::Preset::macBook13);
    EXPECT_TRUE(riga("✅ Schermo aggiuntivo pronto: displayID="));
    EXPECT_EQ(passi_->stato(2), Passo::completed);
    EXPECT_EQ(passi_->stato(3), Passo::inProgress);
    EXPECT_TRUE(riga("🖱 CursorOverlay channel ATTIVO (60Hz, displayID=" + std::to_string(display_->displayID()) + ")"));
    EXPECT_TRUE(riga("✅ Pipeline completa avviata."));
    EXPECT_TRUE(riga("   Streaming UDP a 10.0.0.2:5000"));
    EXPECT_EQ(passi_->displayEscluso(), display_->displayID());

    // The first sample shows the capture and streaming steps done; frames go to the encoder.
    flussi.consegna(campione());
    ASSERT_TRUE(guida([&] { return passi_->stato(4) == Passo::completed; }));
    EXPECT_EQ(passi_->stato(3), Passo::completed);
    ASSERT_TRUE(guida([&] { return datagrammi > 0; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(encoderFatti, (std::vector<std::pair<int, int>>{{2560, 1600}}));
}

// The display carries the receiver's screen code as its identity and the
// extended device's name; without them, a random identity and the plain name.
TEST_F(SessioneMittenteTest, LoSchermoPortaIdentitaENomeDelDispositivoEsteso) {
    const std::string codice = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
    codiceRicevitore = codice;
    schermo_.nome = "iPad di Ada";
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    ASSERT_EQ(host->descriptors().size(), 1u);
    const auto atteso = CodiceSchermo::identitaSchermo(codice);
    EXPECT_EQ(host->descriptors()[0].name, "Orvanto – iPad di Ada");
    EXPECT_EQ(host->descriptors()[0].vendorID, atteso.vendor);
    EXPECT_EQ(host->descriptors()[0].productID, atteso.product);
    EXPECT_EQ(host->descriptors()[0].serialNum, atteso.serial);

    display_->destroy();
    codiceRicevitore.reset();
    schermo_.nome.reset();
    catturaPartita = true;
    ++sessione;
    sessioneSchermo->avvia("10.0.0.2", sessione);
    ASSERT_TRUE(guida([&] { return riga("✅ Riconnessione completata."); }));
    ASSERT_EQ(host->descriptors().size(), 2u);
    EXPECT_EQ(host->descriptors()[1].name, "Orvanto Virtual");
    EXPECT_NE(host->descriptors()[1].serialNum, atteso.serial);
}

// The engine took the pipeline down (a failover to the next candidate) and
// its frame path follows the same flag: nothing reaches the encoder stage.
TEST_F(SessioneMittenteTest, IlPercorsoDeiFotogrammiSegueLaPipelineDelMotore) {
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    *pipeline = false;
    flussi.consegna(campione());
    EXPECT_FALSE(sessioneSchermo->encoder());
    *pipeline = true;
    flussi.consegna(campione());
    EXPECT_TRUE(sessioneSchermo->encoder());
}

// An engine without a capture (one that stands in for the real one) has no
// frame path; its pointer channel starts all the same.
TEST_F(SessioneMittenteTest, SenzaCatturaIlCanaleDelPuntatoreParteSenzaPercorso) {
    sessioneSchermo.reset();
    capture_.reset();
    sessioneSchermo = std::make_unique<SessioneMittente>(*this, opzioni);
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return riga("⛔ Cattura non avviata: nessuna cattura in questo motore"); }));
    EXPECT_TRUE(sessioneSchermo->hasTracker());
}

// A frame set aside by the limiter when the session goes: its release timer
// is already due on the capture queue and must find nothing of the session.
TEST_F(SessioneMittenteTest, UnRilascioGiaInScadenzaDopoLaSessioneNonToccaNulla) {
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    flussi.consegna(campione());
    ASSERT_TRUE(guida([&] { return datagrammi > 0; }));
    orologio.advance(1ms);
    flussi.consegna(campione()); // early for the target rate: set aside

    // On the capture queue the release timer falls due behind this block,
    // which holds the queue until the session is gone.
    std::promise<void> scaduto;
    std::promise<void> libera;
    capture_->captureQueue().async([&] {
        orologio.advance(1s);
        scaduto.set_value();
        libera.get_future().wait();
    });
    scaduto.get_future().wait();
    sessioneSchermo.reset();
    libera.set_value();
    std::promise<void> dopo;
    capture_->captureQueue().async([&] { dopo.set_value(); });
    ASSERT_EQ(dopo.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(datagrammi.load(), 1) << "only the first frame was sent";
}

// The post-start density check, due 1 s after the capture started, finds the session gone.
TEST_F(SessioneMittenteTest, LaCorrezioneDiDensitaDopoLaSessioneDiceCheSalta) {
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    ASSERT_TRUE(riga("🎚 Post-pipeline density fix: scheduling asyncAfter 1.0s..."));
    sessioneSchermo.reset();
    orologio.advance(1s);
    main.drain();
    EXPECT_TRUE(riga("⚠️ Post-pipeline density fix: self deallocated, skip"));
}

// The receiver asks for a keyframe while the screen stands still: the
// capture is asked for a picture to carry it.
TEST_F(SessioneMittenteTest, UnKeyframeChiestoASchermoFermoChiedeUnaImmagineAllaCattura) {
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    flussi.consegna(campione());
    ASSERT_TRUE(guida([&] { return datagrammi > 0; }));
    const int prima = flussi.richieste;
    sessioneSchermo->richiediKeyframe();
    EXPECT_TRUE(guida([&] { return flussi.richieste > prima; }));
}

// Each thing the window is told publishes its section again: what it
// already holds is not told.
// The receiver keeps asking for keyframes while the screen stands still:
// each request that the UDP sender passes on, one per 0.5 s, has the newest
// picture encoded again as a keyframe; one in between has nothing encoded.
TEST_F(SessioneMittenteTest, AScreenStandingStillEncodesItsNewestPictureAgainAsAKeyframeOncePerInterval) {
    // As the engine wires its UDP sender to the session.
    sender_->onNeedKeyframe = [this] { sessioneSchermo->richiediKeyframe(); };
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    const CapturedSample ultimo = campione();
    flussi.suRichiesta = [&] {
        CapturedSample c = ultimo;
        c.buffer.presentationTime = std::chrono::duration_cast<std::chrono::nanoseconds>(orologio.now().time_since_epoch());
        return c;
    };
    flussi.consegna(ultimo);
    ASSERT_TRUE(guida([&] { return codificati.quanti() == 1; }));
    // Whatever the main and capture queues still hold has run.
    auto tuttoFatto = [&] {
        main.drain();
        std::promise<void> fatto;
        capture_->captureQueue().async([&] { fatto.set_value(); });
        fatto.get_future().wait();
        main.drain();
    };
    for (const auto& [dopo, n] : {std::pair{2000ms, 1u}, {200ms, 0u}, {300ms, 1u}, {100ms, 0u}, {500ms, 1u}}) {
        SCOPED_TRACE(std::to_string(dopo.count()) + " ms later");
        const std::size_t prima = codificati.quanti();
        const std::size_t nuovi = n;
        orologio.advance(dopo);
        sender_->requestKeyframe();
        if (nuovi > 0) ASSERT_TRUE(guida([&] { return codificati.quanti() == prima + nuovi; }));
        tuttoFatto();
        ASSERT_EQ(codificati.quanti(), prima + nuovi);
        std::lock_guard lock(codificati.mutex);
        EXPECT_EQ(codificati.dati.back().first, ultimo.buffer.image.get()) << "not the newest picture";
        if (nuovi > 0) EXPECT_TRUE(codificati.dati.back().second) << "not as a keyframe";
    }
}

TEST_F(SessioneMittenteTest, LaFinestraSaPrimaSoloCioCheCambia) {
    finestra.emplace();
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    ASSERT_EQ(finestra->pixel, (std::pair{2560, 1600}));
    EXPECT_EQ(finestra->config, *config_);
    EXPECT_EQ(finestra->chiamate, (std::vector<std::string>{"impostaSchermoAltroMacPixel", "applica"}));

    // The next session with the same receiver changes nothing.
    display_->destroy();
    catturaPartita = true;
    finestra->chiamate.clear();
    ++sessione;
    sessioneSchermo->avvia("10.0.0.2", sessione);
    ASSERT_TRUE(guida([&] { return riga("✅ Riconnessione completata."); }));
    EXPECT_TRUE(finestra->chiamate.empty());
}

TEST_F(SessioneMittenteTest, SessioneFinitaPrimaDellaCreazione) {
    sessione = 2;
    sessioneSchermo->avvia("10.0.0.2", 1);
    EXPECT_TRUE(riga("↩️ La sessione è finita prima della creazione: non creo lo schermo"));
    EXPECT_TRUE(lavori.empty());
    EXPECT_TRUE(host->descriptors().empty());
}

TEST_F(SessioneMittenteTest, StopDuranteLaCreazioneCreaPoiTogliENonCattura) {
    sessioneSchermo->avvia("10.0.0.2", 1);
    ++sessione;
    ASSERT_TRUE(guida([&] { return riga("↩️ Schermo creato, ma la sessione è già finita: lo tolgo"); }));
    EXPECT_FALSE(display_->isActive());
    EXPECT_TRUE(host->live().empty());
    EXPECT_EQ(flussi.quanti(), 0u);
    EXPECT_EQ(avvii, 0);
}

TEST_F(SessioneMittenteTest, ModoNonApplicatoFallisceIlPassoDelloSchermo) {
    host->setOffset(3);
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return passi_->stato(2) == Passo::failed; }));
    EXPECT_NE(passi_->testo(2).find(L10n::text("senderengine.step.display.failed_resolution")), std::string::npos)
        << passi_->testo(2);
    EXPECT_NE(passi_->testo(2).find("KZ-"), std::string::npos);
    EXPECT_TRUE(riga("] Creazione dello schermo non riuscita: "));
    EXPECT_TRUE(riga("⛔ Cattura non avviata: lo schermo aggiuntivo non è disponibile"));
    EXPECT_EQ(flussi.quanti(), 0u);
}

// The failed step's text is what the bar shows: the cause and what to do
// above the code's line, which sends the user to them.
TEST_F(SessioneMittenteTest, UnoSchermoNonCreatoDiceLaCausaEIPassiSopraAlCodice) {
    struct Caso {
        const char* cosa;
        VirtualDisplayHost::CreateRefusal perche;
        const char* chiave;
    };
    for (const Caso& c : {Caso{"no free output", VirtualDisplayHost::CreateRefusal::noFreeOutput,
                               "senderengine.step.display.no_output"},
                          Caso{"refused", VirtualDisplayHost::CreateRefusal::refused,
                               "senderengine.step.display.failed"}}) {
        SCOPED_TRACE(c.cosa);
        passi_->mostra({"Ricerca", "Collegamento", "Schermo", "Cattura", "Streaming"});
        host->refuseCreate(true, c.perche);
        sessioneSchermo->avvia("10.0.0.2", sessione);
        ASSERT_TRUE(guida([&] { return passi_->stato(2) == Passo::failed; }));
        const auto [messaggio, nota] = PassiCollegamento::dividiTesto(passi_->testo(2));
        EXPECT_EQ(messaggio, L10n::text(c.chiave));
        ASSERT_TRUE(nota);
        EXPECT_NE(nota->find("KZ-1002"), std::string::npos) << *nota;
        // The screen is freed at once, not left waiting for a picture.
        EXPECT_EQ(schermo_.fallite, std::vector<std::string>{"lo schermo aggiuntivo non è disponibile"});
        schermo_.fallite.clear();
        ++sessione;
    }
}

TEST_F(SessioneMittenteTest, UnaMisuraDichiarataFuoriDaiLimitiNonArrivaAlloSchermo) {
    dichiarate = {std::pair{1001, 400}, 1, std::nullopt, std::nullopt};
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    EXPECT_EQ(righeCon("⚠️ Adattamento automatico rifiutato: la misura dichiarata 1001×400 non è valida"), 1u);
    for (const auto& descrittore : host->descriptors()) EXPECT_NE(descrittore.maxPixelsHigh, 400);
    EXPECT_EQ(config_->mode.width, 5120);
    EXPECT_EQ(display_->activeConfig()->mode.width, 5120);
}

TEST_F(SessioneMittenteTest, UnaCatturaCheNonParteFermaLaTrasmissione) {
    flussi.avvioFallisce = "the X server refused the shared memory";
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return interruzioni == 1; }));
    EXPECT_EQ(passi_->stato(3), Passo::failed);
    EXPECT_NE(passi_->testo(3).find(L10n::text("senderengine.step.capture.failed_coded")), std::string::npos);
    EXPECT_NE(passi_->testo(3).find("KZ-2002"), std::string::npos);
    EXPECT_TRUE(riga("❌ Capture start FAILED: "));
    EXPECT_TRUE(riga("❌ [KZ-2002] Avvio cattura non riuscito"));
    EXPECT_EQ(avvii, 0);
}

TEST_F(SessioneMittenteTest, UnaCatturaPartitaPerUnaSessioneFinitaVieneFermata) {
    std::promise<void> permesso;
    flussi.avvioPermesso = permesso.get_future().share();
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return flussi.quanti() == 1; }));
    ++sessione;
    permesso.set_value();
    ASSERT_TRUE(guida([&] { return riga("↩️ Cattura avviata ma la sessione è già finita — la fermo e non tocco nulla"); }));
    ASSERT_TRUE(guida([&] { return riga("Capture stopped"); }));
    EXPECT_EQ(avvii, 0);
}

TEST_F(SessioneMittenteTest, UnaRiconnessioneNonAvviaUnaSecondaCattura) {
    catturaPartita = true;
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return riga("✅ Riconnessione completata. Streaming a 10.0.0.2:5000"); }));
    for (int i = 0; i < 20; ++i) main.drain();
    EXPECT_EQ(flussi.quanti(), 0u);
}

TEST_F(SessioneMittenteTest, UnCambioDiDensitaMentreLoSchermoSiCreaERifiutatoSubito) {
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(sessioneSchermo->creazioneInCorso());
    EXPECT_FALSE(sessioneSchermo->cambiaDensita(1.5));
    EXPECT_TRUE(riga("] applyDensityMode fallito per density=1.5× (lo schermo si sta ancora creando) — UI verrà ripristinata"));
    auto avvisi = RiepilogoSessione::condiviso().istantanea().avvisi;
    ASSERT_TRUE(avvisi.count("KZ-7012"));
    EXPECT_EQ(avvisi.at("KZ-7012").ultimoDettaglio, "densità 1.5×");
}

TEST_F(SessioneMittenteTest, UnCambioDiDensitaMentreLoSchermoSiRicreaDopoIlRisveglioERifiutatoSubito) {
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    // The display is gone at wake; its re-creation waits for a mode that does not verify while its clock stands.
    host->setOffset(10);
    host->wake(true);
    host->settle();
    display_->impostaIdentita(std::nullopt);
    orologioSchermo.advance(500ms);
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (!display_->occupato() && std::chrono::steady_clock::now() < limite) std::this_thread::yield();
    ASSERT_TRUE(display_->occupato());

    // Should the change wait for the display, its clock is moved after a while, so that it ends.
    std::promise<void> finito;
    std::atomic<bool> atteso{false};
    std::thread guardiano([&, fine = finito.get_future()] {
        if (fine.wait_for(10s) == std::future_status::ready) return;
        atteso = true;
        while (fine.wait_for(0s) != std::future_status::ready) muoviSchermo();
    });
    const bool applicata = sessioneSchermo->cambiaDensita(1.5);
    finito.set_value();
    guardiano.join();
    EXPECT_FALSE(applicata);
    EXPECT_FALSE(atteso);
    EXPECT_EQ(righeCon("applyDensityMode fallito per density=1.5× (lo schermo si sta ancora creando) — UI verrà "
                       "ripristinata"),
              1u);

    host->setOffset(0);
    ASSERT_TRUE(guida([&] { return !display_->occupato(); }));
}

TEST_F(SessioneMittenteTest, UnEncoderRifiutatoSenzaGradiniChiedeLaFineUnaVolta) {
    ASSERT_NO_FATAL_FAILURE(catturaConEncoderRifiutato());
    flussi.consegna(campione(1920, 1080));
    flussi.consegna(campione(1920, 1080));
    ASSERT_TRUE(guida([&] { return fallimentiEncoder == 1; }));
    for (int i = 0; i < 10; ++i) main.drain();
    EXPECT_EQ(fallimentiEncoder, 1);
    EXPECT_EQ(righeCon("   → un solo tentativo: interrompo la sessione invece di ritentare a ogni fotogramma"), 1u);
}

// The failure is on its way to the main queue when the session ends: it
// belonged to that session and asks the engine for nothing.
TEST_F(SessioneMittenteTest, UnEncoderRifiutatoDiUnaSessioneFinitaNonChiedeNulla) {
    ASSERT_NO_FATAL_FAILURE(catturaConEncoderRifiutato());
    flussi.consegna(campione(1920, 1080));
    ASSERT_TRUE(riga("❌ Avvio dell'encoder non riuscito: "));
    sessioneSchermo->ferma(SchermoDellaSessione::Fine::fineSessione);
    main.drain();
    EXPECT_EQ(fallimentiEncoder, 0);
}

TEST_F(SessioneMittenteTest, UnNuovoProfiloArrivaAllaCatturaEAllEncoder) {
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    flussi.consegna(campione());
    ASSERT_TRUE(guida([&] { return sessioneSchermo->encoder() != nullptr; }));

    EncoderProfile ventiquattro = EncoderProfile::intelTuned();
    ventiquattro.fps = 24;
    sessioneSchermo->profiloCambiato(ventiquattro);
    EXPECT_EQ(capture_->activeFrameRate(), 24);
    EXPECT_EQ(sessioneSchermo->encoder()->currentProfile().fps, 24);
    ASSERT_TRUE(guida([&] { return riga("✅ ScreenCapture.updateConfiguration OK"); }));
}

TEST_F(SessioneMittenteTest, UnCambioDiDensitaDiUnaSessioneFinitaNonToccaLEncoderDellaNuova) {
    sessioneSchermo->pipelineAvviata(EncoderProfile::intelTuned());
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    flussi.consegna(campione());
    ASSERT_TRUE(guida([&] { return sessioneSchermo->encoder() != nullptr; }));

    // The display's mode change waits on its clock: it runs beside the test, which moves that clock.
    auto cambio = std::async(std::launch::async, [&] { return sessioneSchermo->cambiaDensita(1.5); });
    while (cambio.wait_for(1ms) != std::future_status::ready) muoviSchermo();
    ASSERT_TRUE(cambio.get());
    ++sessione;
    // The reconfiguration's answer comes back to the main queue, with the encoder's restart right after it.
    ASSERT_TRUE(guida([&] {
        return riga("✅ ScreenCapture.updateConfiguration OK") || riga("ℹ️ Aggiornamento della cattura non applicato");
    }));
    EXPECT_TRUE(riga("🎚 Cambio Densità GUI a runtime richiesto: 1.5×"));
    EXPECT_FALSE(riga("Density change runtime")) << "the encoder belongs to the session after";
    EXPECT_TRUE(sessioneSchermo->encoder());
}

TEST_F(SessioneMittenteTest, UnaRisoluzioneRidottaEUnSuccessoConAvviso) {
    config_->adattaAllAltroMac = false;
    config_->guiDensity = 1.25;
    host->refuseMode(8192, 4608);
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return passi_->stato(2) == Passo::completed; }));
    EXPECT_TRUE(riga("⚠️ Risoluzione ridotta: richiesta 8192×4608, applicata 6816×3834"));
    EXPECT_EQ(passi_->testo(2), L10n::format("senderengine.step.display.reduced", {"6816×3834", "8192×4608"}));
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
}

TEST_F(SessioneMittenteTest, UnIPhoneDaIlPannelloEFinisceNelRiepilogo) {
    schermo_.dispositivo = "iphone";
    dichiarate = {std::pair{2556, 1179}, 3, std::pair{1179.0, 2556.0}, 3};
    sessioneSchermo->avvia("10.0.0.2", 1);
    ASSERT_TRUE(guida([&] { return avvii == 1; }));
    EXPECT_TRUE(riga("📱 Grandezza scelta su questo Mac per il dispositivo: "));
    EXPECT_EQ(config_->mode.width, 2552);
    EXPECT_EQ(config_->mode.height, 1176);
    EXPECT_EQ(display_->activeConfig()->mode.width, 2552);
    const auto altro = RiepilogoSessione::condiviso().istantanea().altroDispositivo;
    ASSERT_TRUE(altro);
    EXPECT_EQ(altro->rfind("iPhone", 0), 0u) << *altro;
}

} // namespace
} // namespace orvanto
