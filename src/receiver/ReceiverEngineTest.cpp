// The receiver engine with its real pipeline on port 5000 of a network of
// its own, its windows as recorders, on a driven clock: steps, failures of
// the start, the sender time-out and its three actions, acknowledgements,
// keyframe requests, silence, the rhythm test switch, listening texts.

#include "audio/AudioDelRicevitore.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "foundation/network/NomiCollegamento.hpp"
#include "foundation/stream/CursorPacket.hpp"
#include "foundation/stream/CursorSpritePayload.hpp"
#include "platform/cursorimage/CursorPng.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/LoginSession.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestLogind.hpp"
#include "platform/session/TestScreenSaver.hpp"
#include "platform/video/FakeVideoDecoderBackend.hpp"
#include "platform/video/TestStream.hpp"
#include "receiver/ReceiverEngine.hpp"

#include "platform/notifications/NotifierRegistrato.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"
#include "screen/PassiCollegamento.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/CapturedLog.hpp"
#include "support/FinestreRicevitoreFinte.hpp"
#include "support/OwnNetwork.hpp"
#include "support/RiproduzioneFinta.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Passo = PassiCollegamento::StepState;
using prova::aspetta;

Bytes video(std::uint32_t frameID, std::uint16_t index, std::uint16_t total) {
    Bytes datagram(OrvantoConstants::headerSize + 8, 1);
    PacketHeader(frameID, index, total, false, index + 1 == total, false)
        .write(std::span(datagram).first<OrvantoConstants::headerSize>());
    return datagram;
}

// Holds what it is asked for at once, as the real one does when the login
// manager grants it; remembers holds and releases.
class PowerAssertionFinta final : public PowerAssertion {
public:
    struct Stato {
        std::vector<std::string> motivi;
        int rilasci = 0;
    };
    std::unique_ptr<Tenuta> tieni(std::string why, WorkQueue& queue, std::function<void(const Esito&)> esito) override {
        stato->motivi.push_back(why);
        queue.async([esito] { esito({true, "finto"}); });
        struct T final : Tenuta {
            std::shared_ptr<Stato> stato;
            ~T() override { ++stato->rilasci; }
        };
        auto t = std::make_unique<T>();
        t->stato = stato;
        return t;
    }
    std::shared_ptr<Stato> stato = std::make_shared<Stato>();
};

class ReceiverEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure() && insideOwnNetwork())
            for (const auto& line : log.lines()) std::cerr << line << '\n';
    }

    // True outside the test's own network, where the test has run again.
    bool fuori() {
        if (insideOwnNetwork()) return false;
        runInsideOwnNetwork();
        return true;
    }

    void prepara() {
        bringLoopbackUp();
        ImpostazioniProvvisorie::pulisci({"ORVANTO_LISTEN_IP", "ORVANTO_WINDOWED", "ORVANTO_FULLSCREEN",
                                          "ORVANTO_SENDER_TIMEOUT", "ORVANTO_PROVA_AFFANNO", "ORVANTO_LOCKDOWN",
                                          "ORVANTO_FRAME_TIMEOUT", "ORVANTO_TEST_RIFIUTA_OLTRE"},
                                         {"receiver.windowed", "ricevitore.provaAffanno", "lockdown.attivo"});
        fixture.link(InterfaceFixture::hardware("eth0", "e1000e"));
        fixture.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
        fixture.link(InterfaceFixture::wireless("wlan0"));
        fixture.address("eth0", "10.0.0.5");
        fixture.address("thunderbolt0", "169.254.3.4");
        fixture.address("wlan0", "192.168.1.20");
        displays->set({DisplayInfo{11, "HDMI-1", 0, 0, 1920, 1080, 60, false, true, 0}});
    }

    std::shared_ptr<ReceiverEngine> crea() {
        info.emplace(fixture.info());
        ReceiverEngine::Ambiente a;
        a.clock = &clock;
        a.mainQueue = &main;
        a.machine.interfaces = &*info;
        a.machine.preferences = [this] { return NetworkPreferences{true, true, wifi}; };
        a.machine.lockdown = [this] { return lockdown; };
        a.displays = displays;
        a.directory = &directory;
        a.finestre = finestre;
        a.power = power;
        a.preventStandby = [this] { return sveglio; };
        a.decoderBackend = backend;
        a.diagnosi = [this](auto, auto) { ++diagnosi; };
        if (avvisoDiProva)
            a.avviso = [this](const std::string& t, const std::string& b, std::string&) {
                avvisi.push_back(t + "|" + b);
                return true;
            };
        a.termina = [this] { ++terminazioni; };
        a.filtri = [this] { return filtri; };
        a.tindro = [] { return false; };
        a.versione = [] { return std::string("prova"); };
        a.installaMenuApp = [this](std::function<void()> d) { disconnettiMenu = std::move(d); };
        a.apriFinestraPrincipale = [this] { ++finestrePrincipali; };
        a.audio.creaRiproduzione = [this](const Crypto::SymmetricKey&) -> std::shared_ptr<RiproduzionePerSessione> {
            return player;
        };
        auto engine = ReceiverEngine::create(std::move(a));
        engine->onChangeModeRequested = [this] { ++cambiModalita; };
        engine->onConnessionePersa = [this] { ++perdite; };
        engine->suPrimoPacchetto = [this] { ++primi; };
        engine->suRitmoSchermo = [this](bool a, int d, int c) { ritmi.push_back({a, d, c}); };
        engine->chiaveAudio = [this] { return chiave; };
        return engine;
    }

    void drain() { main.runUntil([] { return false; }, 20ms); }
    void avanza(Clock::Duration d) {
        clock.advance(d);
        drain();
    }
    void invia(const std::shared_ptr<ReceiverEngine>& engine, std::span<const std::uint8_t> bytes) {
        const auto prima = engine->receiver()->totalReceived();
        peer.invia(bytes, prova::indirizzo("127.0.0.1", 5000));
        ASSERT_TRUE(aspetta([&] { return engine->receiver()->totalReceived() > prima; }));
        drain();
    }
    // A real stream of `quanti` 320×180 pictures, sent and decoded.
    void fotogrammi(const std::shared_ptr<ReceiverEngine>& engine, int quanti) {
        PacketFramer framer(clock);
        std::vector<Bytes> datagrams;
        framer.packetHandler = [&](Bytes d, std::uint32_t, bool) { datagrams.push_back(std::move(d)); };
        for (const auto& unit : TestStream::encode(VideoCodec::h264, 320, 180, quanti, 30))
            framer.packetize(unit.bytes, unit.keyframe);
        for (const auto& d : datagrams) invia(engine, d);
        ASSERT_TRUE(aspetta([&] { return engine->decodedTotal() > 0; }));
    }
    std::size_t righe(const std::string& testo) const {
        const auto lines = log.lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(testo) != std::string::npos; }));
    }
    bool portaLibera() const {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = prova::indirizzo("0.0.0.0", 5000);
        const bool libera = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return libera;
    }
    std::int64_t avvisiDi(std::string_view codice) const {
        const auto istantanea = RiepilogoSessione::condiviso().istantanea();
        auto it = istantanea.avvisi.find(codice);
        return it == istantanea.avvisi.end() ? 0 : it->second.quante;
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue main{clock};
    InProcessDirectory directory{main};
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>();
    std::shared_ptr<FinestreRicevitoreFinte> finestre = std::make_shared<FinestreRicevitoreFinte>();
    std::shared_ptr<PowerAssertionFinta> power = std::make_shared<PowerAssertionFinta>();
    InterfaceFixture fixture;
    std::optional<InterfaceInfo> info;
    VideoDecoder::BackendFactory backend;
    prova::PeerUDP peer;
    bool wifi = true;
    bool lockdown = false;
    bool sveglio = true;
    std::optional<std::string> filtri;
    std::optional<std::vector<std::uint8_t>> chiave;
    std::shared_ptr<prova::RiproduzioneFinta> player = std::make_shared<prova::RiproduzioneFinta>();
    int diagnosi = 0;
    std::vector<std::string> avvisi;
    // False: the engine's own notice, through the application's notifier.
    bool avvisoDiProva = true;
    int terminazioni = 0;
    int cambiModalita = 0;
    int perdite = 0;
    int primi = 0;
    std::vector<std::tuple<bool, int, int>> ritmi;
    std::function<void()> disconnettiMenu;
    int finestrePrincipali = 0;
};

TEST_F(ReceiverEngineTest, StepsThreeAndFourWaitForTheFirstPictureDecodedAndDrawn) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    auto* passi = engine->passi();
    ASSERT_TRUE(passi);
    EXPECT_EQ(passi->titoli(), ReceiverEngine::receiverSteps());
    EXPECT_EQ(passi->stato(0), Passo::completed);
    EXPECT_EQ(passi->testo(0), L10n::text("lsw.step.udp_opened"));
    EXPECT_EQ(passi->stato(1), Passo::inProgress);
    avanza(1s);
    EXPECT_EQ(passi->stato(1), Passo::completed);
    EXPECT_EQ(passi->stato(2), Passo::inProgress);

    invia(engine, PacketHeader::keepalive());
    EXPECT_EQ(righe("🎯 Primo packet ricevuto — Sender collegato!"), 1u);
    EXPECT_EQ(passi->stato(2), Passo::completed);
    EXPECT_EQ(passi->stato(3), Passo::inProgress);
    EXPECT_EQ(power->stato->motivi, std::vector<std::string>{"Orvanto sta ricevendo lo stream del display esteso"});

    avanza(1s);
    EXPECT_EQ(passi->stato(3), Passo::inProgress) << "no picture yet: step 3 is not done";
    EXPECT_EQ(passi->stato(4), Passo::pending);

    // A real stream: pictures decode, then one draw on the beat.
    fotogrammi(engine, 3);
    drain();
    EXPECT_EQ(passi->stato(3), Passo::completed);
    EXPECT_EQ(passi->stato(4), Passo::inProgress) << "nothing drawn yet";
    EXPECT_GE(righe("📺 Decoded resolution change: 320x180 (era 0x0)"), 1u);
    EXPECT_EQ(engine->stats().resolution, (HUDStats::Size{320, 180}));
    EXPECT_EQ(finestre->sveglie->load(), engine->stats().decodedTotal) << "each picture asks for a beat";

    ASSERT_TRUE(finestre->tick);
    finestre->tick();
    drain();
    EXPECT_EQ(passi->stato(4), Passo::completed);
    EXPECT_TRUE(passi->connesso());
    EXPECT_EQ(finestre->renderer->draws.size(), 1u);

    EXPECT_EQ(finestre->registro->quante("Schermo.entraTuttoSchermo"), 1);
    engine->stop();
    EXPECT_EQ(power->stato->rilasci, 1);
    EXPECT_TRUE(portaLibera());
    EXPECT_EQ(finestre->registro->quante("Schermo.chiudi(4s)"), 1) << "leaving full screen, at most 4 s";
    EXPECT_EQ(finestre->registro->quante("Icona.remove"), 1);
    engine->stop();
    EXPECT_EQ(finestre->registro->quante("Icona.remove"), 1) << "a second stop changes nothing";
}

// A run started again, as Retry does, starts with nothing to show: the
// last run's picture is gone from the slot and the gate starts afresh.
TEST_F(ReceiverEngineTest, ARunStartedAgainNeverShowsThePictureOfTheLastOne) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    fotogrammi(engine, 1);
    // The picture reaches the slot just after it is counted as decoded.
    ASSERT_TRUE(aspetta([&] {
        finestre->tick();
        return !finestre->renderer->draws.empty();
    }));

    engine->startPipeline();
    ASSERT_TRUE(engine->pipelineRunning());
    // Past the gate's redraw of a still picture.
    avanza(1s);
    finestre->tick();
    EXPECT_TRUE(finestre->renderer->draws.empty()) << "the new run drew the last run's picture";
    engine->stop();
}

// The display lines give each monitor in points with its own scale.
TEST_F(ReceiverEngineTest, TheDisplayLinesCarryTheMonitorsScale) {
    if (fuori()) return;
    prepara();
    displays->set({DisplayInfo{11, "eDP-1", 0, 0, 3840, 2160, 60, true, true, 0}});
    finestre->scalaSchermo = 2;
    auto engine = crea();
    engine->start();
    EXPECT_EQ(righe("  [0] id=11 · 1920x1080 · scale=2.0x ← main"), 1u);
    EXPECT_EQ(righe("🖥  Display target: 1920x1080 @ 2.0x scale"), 1u);
    engine->stop();
}

TEST_F(ReceiverEngineTest, WithoutRendererMonitorOrBeatStepZeroFailsAndNothingListens) {
    if (fuori()) return;
    prepara();
    struct Caso {
        const char* nome;
        bool renderer, monitor, battito;
    };
    for (const Caso c : {Caso{"no renderer", false, true, true}, Caso{"no monitor", true, false, true},
                         Caso{"no beat", true, true, false}}) {
        SCOPED_TRACE(c.nome);
        finestre->conRenderer = c.renderer;
        finestre->conBattito = c.battito;
        displays->set(c.monitor ? std::vector<DisplayInfo>{DisplayInfo{11, "HDMI-1", 0, 0, 1920, 1080, 60, false, true, 0}}
                                : std::vector<DisplayInfo>{});
        auto engine = crea();
        engine->start();
        EXPECT_EQ(engine->passi()->stato(0), Passo::failed);
        EXPECT_NE(engine->passi()->testo(0).find("KZ-4002"), std::string::npos) << engine->passi()->testo(0);
        EXPECT_FALSE(engine->pipelineRunning());
        EXPECT_TRUE(portaLibera());
        avanza(61s);
        EXPECT_EQ(righe("⏰ TIMEOUT"), 0u) << "no timer runs";
        engine->stop();
    }
    // Retry once the renderer is there starts clean.
    finestre->conRenderer = finestre->conBattito = true;
    auto engine = crea();
    engine->start();
    EXPECT_EQ(engine->passi()->stato(0), Passo::completed);
    engine->stop();
}

TEST_F(ReceiverEngineTest, ListeningFailuresNameTheirCodeAndStartNothingElse) {
    if (fuori()) return;
    prepara();
    {
        SCOPED_TRACE("an address of no interface");
        ::setenv("ORVANTO_LISTEN_IP", "10.9.9.9", 1);
        auto engine = crea();
        engine->start();
        EXPECT_EQ(engine->passi()->stato(0), Passo::failed);
        EXPECT_NE(engine->passi()->testo(0).find("KZ-3003"), std::string::npos);
        EXPECT_EQ(righe("❌ [KZ-3003] Ascolto di rete non avviato"), 1u);
        avanza(61s);
        EXPECT_EQ(righe("⏰ TIMEOUT"), 0u);
        EXPECT_EQ(righe("🌐 NetworkMonitor"), 0u);
        engine->stop();
        ::unsetenv("ORVANTO_LISTEN_IP");
    }
    {
        SCOPED_TRACE("the port taken");
        const int occupante = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = prova::indirizzo("0.0.0.0", 5000);
        ASSERT_EQ(::bind(occupante, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        auto engine = crea();
        engine->start();
        EXPECT_NE(engine->passi()->testo(0).find("KZ-3002"), std::string::npos);
        EXPECT_EQ(righe("❌ [KZ-3002] Ascolto di rete non avviato"), 1u);
        avanza(2s);
        EXPECT_EQ(engine->passi()->stato(1), Passo::pending) << "no announcement";
        engine->stop();
        ::close(occupante);
    }
}

TEST_F(ReceiverEngineTest, TheFullScreenVariableIsReadOnlyForAFullScreenWindow) {
    if (fuori()) return;
    prepara();
    struct Caso {
        std::optional<const char*> valore;
        bool windowed;
        bool tuttoSchermo;
    };
    for (const Caso c : {Caso{"off", false, false}, Caso{"OFF", false, false}, Caso{"", false, true},
                         Caso{std::nullopt, false, true}, Caso{"off", true, false}}) {
        SCOPED_TRACE(std::string(c.valore.value_or("(absent)")) + (c.windowed ? " windowed" : ""));
        if (c.valore)
            ::setenv("ORVANTO_FULLSCREEN", *c.valore, 1);
        else
            ::unsetenv("ORVANTO_FULLSCREEN");
        if (c.windowed)
            ::setenv("ORVANTO_WINDOWED", "1", 1);
        else
            ::unsetenv("ORVANTO_WINDOWED");
        const auto prima = righe("ORVANTO_FULLSCREEN=off → resta in window normale");
        auto engine = crea();
        engine->start();
        avanza(100ms);
        ASSERT_TRUE(finestre->schermo);
        EXPECT_EQ(finestre->schermo->inTuttoSchermo(), c.tuttoSchermo);
        const bool letto = c.valore && std::string(*c.valore) != "" && !c.windowed;
        EXPECT_EQ(righe("ORVANTO_FULLSCREEN=off → resta in window normale") - prima, letto ? 1u : 0u);
        engine->stop();
    }
}

TEST_F(ReceiverEngineTest, NoSenderStopsThePipelineAndTheBarOffersDiagnoseCancelAndRetry) {
    if (fuori()) return;
    prepara();
    ::setenv("ORVANTO_SENDER_TIMEOUT", "2", 1);
    chiave = std::vector<std::uint8_t>(32, 7);
    fixture.link(InterfaceFixture::software("wg0", 65534));
    fixture.address("wg0", "10.66.0.2");
    filtri = "wg0";
    auto engine = crea();
    engine->start();
    const auto audio = engine->audioDelRicevitore();
    ASSERT_TRUE(audio);
    const auto nessuno = avvisiDi("KZ-3006");
    avanza(2s);
    EXPECT_FALSE(engine->pipelineRunning());
    EXPECT_TRUE(portaLibera());
    EXPECT_EQ(avvisiDi("KZ-3006"), nessuno + 1);
    EXPECT_EQ(righe("⚠️ [KZ-3008] Nessun pacchetto in 2s · filtri installati su questo Mac: wg0"), 1u);
    EXPECT_EQ(finestre->icona->stato(), L10n::text("receiverengine.status.no_sender_found"));
    const auto& errore = engine->passi()->erroreNessunMittente();
    ASSERT_TRUE(errore);
    EXPECT_TRUE(errore->filtri);
    EXPECT_EQ(errore->secondi, 2);

    errore->diagnosi();
    drain();
    EXPECT_EQ(diagnosi, 1);
    EXPECT_EQ(finestre->registro->quante("Diagnostica.prepare(4)"), 1);

    errore->annulla();
    EXPECT_EQ(cambiModalita, 1);
    ASSERT_TRUE(disconnettiMenu);
    disconnettiMenu();
    EXPECT_EQ(cambiModalita, 2) << "the menu's Disconnect leaves the role";
    finestre->icona->disconnectHandler();
    EXPECT_EQ(cambiModalita, 3) << "so does the tray's";
    engine->openSettings();
    EXPECT_EQ(finestrePrincipali, 1);
    EXPECT_EQ(cambiModalita, 3) << "the settings keep the session";

    const auto riprova = errore->riprova;
    riprova();
    EXPECT_TRUE(engine->pipelineRunning());
    EXPECT_EQ(engine->passi()->stato(0), Passo::completed);
    EXPECT_EQ(engine->audioDelRicevitore(), audio) << "the same key keeps its controller";
    engine->stop();
}

TEST_F(ReceiverEngineTest, ASessionsScreenThatGetsNothingEndsTheSessionAtTheTimeOutWithoutAsking) {
    if (fuori()) return;
    prepara();
    ::setenv("ORVANTO_SENDER_TIMEOUT", "2", 1);
    auto engine = crea();
    engine->sorgenteSessione = [] { return std::optional<std::string>("127.0.0.1"); };
    engine->start();
    avanza(1s);
    EXPECT_EQ(perdite, 0);
    avanza(1s);
    EXPECT_FALSE(engine->pipelineRunning());
    EXPECT_TRUE(portaLibera());
    EXPECT_EQ(perdite, 1) << "the session ends as when its sender falls silent";
    EXPECT_FALSE(engine->passi()->erroreNessunMittente()) << "nobody is asked to let the wait go";
    EXPECT_EQ(righe("🔌 Il Mac della sessione non ha mandato niente: la sessione finisce qui"), 1u);
    EXPECT_EQ(primi, 0);
    engine->stop();
}

TEST_F(ReceiverEngineTest, OnlyAWholeSessionKeyStartsTheSound) {
    if (fuori()) return;
    prepara();
    struct Caso {
        std::optional<std::vector<std::uint8_t>> byte;
        bool suona;
    };
    for (const auto& c : {Caso{std::vector<std::uint8_t>(32, 9), true}, Caso{std::vector<std::uint8_t>(31, 9), false},
                          Caso{std::vector<std::uint8_t>(33, 9), false}, Caso{std::vector<std::uint8_t>{}, false},
                          Caso{std::nullopt, false}}) {
        SCOPED_TRACE(c.byte ? c.byte->size() : -1);
        chiave = c.byte;
        player = std::make_shared<prova::RiproduzioneFinta>();
        auto engine = crea();
        engine->start();
        const auto audio = engine->audioDelRicevitore();
        ASSERT_EQ(static_cast<bool>(audio), c.suona);
        EXPECT_EQ(player->preferite.size(), c.suona ? 1u : 0u);
        if (audio) {
            EXPECT_EQ(audio->chiave(), (Crypto::SymmetricKey{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
                                                             9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}));
            EXPECT_TRUE(audio->acceso());
        }
        engine->stop();
        EXPECT_EQ(player->fermate, c.suona ? 1 : 0) << "the engine's stop stops the sound";
    }
}

TEST_F(ReceiverEngineTest, AcknowledgementsCarryTheLossAndKeyframeRequestsStayUnderFivePercent) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();

    // Frames 0..n-1 with frame 3 incomplete, all judged; the next frame's
    // arrival drops frame 3, which asks for a keyframe when the loss allows.
    auto lotto = [&](std::uint32_t base, int n) {
        for (int i = 0; i < n; ++i)
            invia(engine, i == 3 ? video(base + i, 0, 2) : video(base + i, 0, 1));
        avanza(400ms);
        invia(engine, video(base + n, 0, 1));
    };
    lotto(0, 21);  // 1 of 21: 4.76 %
    EXPECT_EQ(engine->keyframeRichiesti(), 1);
    auto risposta = peer.ricevi(2s);
    ASSERT_TRUE(risposta);
    auto header = PacketHeader::fromData(risposta->bytes);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->wantsKeyframe());

    avanza(2100ms);  // the window empties
    lotto(1000, 20);  // 1 of 20: exactly 5 %
    EXPECT_EQ(engine->keyframeRichiesti(), 1) << "5.0 % asks for none";

    // Acknowledgements every 0.8 s with the loss.
    while (peer.ricevi(50ms)) {
    }
    avanza(800ms);
    risposta = peer.ricevi(2s);
    ASSERT_TRUE(risposta);
    header = PacketHeader::fromData(risposta->bytes);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isAck());
    EXPECT_FALSE(header->wantsKeyframe());

    // One request per 0.5 s; the 1st, 10th and 20th are logged.
    avanza(2s);
    for (int i = 0; i < 3; ++i) engine->requestKeyframe();
    EXPECT_EQ(engine->keyframeRichiesti(), 2);
    for (int i = 0; i < 18; ++i) {
        avanza(500ms);
        engine->requestKeyframe();
        engine->requestKeyframe();
    }
    EXPECT_EQ(engine->keyframeRichiesti(), 20);
    EXPECT_EQ(righe("richiesta n. "), 3u);
    EXPECT_EQ(righe("richiesta n. 10"), 1u);
    EXPECT_EQ(righe("richiesta n. 20"), 1u);
    engine->stop();
}

// A picture that does not decode whole asks the sender for a keyframe at
// once, even where the loss keeps the requests for incomplete frames back;
// the keyframe that answers is taken although numbered behind what broke it,
// and until it comes every acknowledgement asks again.
TEST_F(ReceiverEngineTest, APictureNotDecodedWholeAsksForAKeyframeWhateverTheLossAndTakesTheAnswer) {
    if (fuori()) return;
    prepara();
    auto script = std::make_shared<FakeVideoDecoderBackend::Script>();
    script->outcome = [](int n) { return n == 1 ? AVERROR_INVALIDDATA : 0; };
    backend = [script](VideoCodec, VideoDecoderBackend::Failure&) {
        return std::make_unique<FakeVideoDecoderBackend>(script);
    };
    auto engine = crea();
    engine->start();
    // Three frames of ten incomplete: 30 % lost.
    for (std::uint32_t i = 0; i < 10; ++i) invia(engine, video(i, 0, i % 3 == 0 ? 2 : 1));
    avanza(400ms);
    invia(engine, video(10, 0, 1));
    const int prima = engine->keyframeRichiesti();
    EXPECT_EQ(prima, 0) << "30 % asks for none";

    const auto units = TestStream::encode(VideoCodec::h264, 160, 90, 3, 30);
    PacketFramer framer(clock);
    framer.nextFrameID = 100;
    std::vector<Bytes> datagrams;
    framer.packetHandler = [&](Bytes d, std::uint32_t, bool) { datagrams.push_back(std::move(d)); };
    for (const auto& unit : units) framer.packetize(unit.bytes, unit.keyframe);
    for (const auto& d : datagrams) invia(engine, d);
    ASSERT_TRUE(aspetta([&] {
        drain();
        return engine->keyframeRichiesti() > prima;
    })) << "no keyframe asked for";
    std::optional<PacketHeader> richiesta;
    while (auto risposta = peer.ricevi(1s))
        if ((richiesta = PacketHeader::fromData(risposta->bytes)) && richiesta->wantsKeyframe()) break;
    ASSERT_TRUE(richiesta && richiesta->wantsKeyframe());
    EXPECT_EQ(righe("🔑 chiesto un keyframe al Mac principale (immagine non decodificata intera) — richiesta n. 1"), 1u);
    EXPECT_EQ(engine->decodedTotal(), 1) << "only the picture before the broken one";

    // The answer is lost: each acknowledgement asks again until it comes.
    auto prossimaConferma = [&] {
        while (peer.ricevi(50ms)) {
        }
        avanza(800ms);
        auto risposta = peer.ricevi(2s);
        return risposta ? PacketHeader::fromData(risposta->bytes) : std::nullopt;
    };
    for (int i = 0; i < 2; ++i) {
        const auto conferma = prossimaConferma();
        ASSERT_TRUE(conferma && conferma->isAck());
        EXPECT_TRUE(conferma->wantsKeyframe()) << "acknowledgement " << i;
    }

    // The sender's keyframe, numbered as the broken frame was.
    datagrams.clear();
    framer.nextFrameID = 101;
    framer.packetize(units[0].bytes, true);
    for (const auto& d : datagrams) invia(engine, d);
    EXPECT_TRUE(aspetta([&] { return engine->decodedTotal() == 2; })) << "the keyframe asked for was not shown";
    const auto dopo = prossimaConferma();
    ASSERT_TRUE(dopo && dopo->isAck());
    EXPECT_FALSE(dopo->wantsKeyframe()) << "the keyframe came: the acknowledgements ask no more";
    engine->stop();
}

TEST_F(ReceiverEngineTest, SilenceOfThreeSecondsIsNoLossAndAHundredthMoreIsOne) {
    if (fuori()) return;
    prepara();
    struct Caso {
        Clock::Duration arrivo;  // after the start, on the whole-second ticks
        int perdite;
    };
    for (const Caso c : {Caso{1000ms, 0}, Caso{990ms, 1}}) {
        SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(c.arrivo).count()));
        perdite = 0;
        const auto righePrima = righe("[KZ-7009]");
        auto engine = crea();
        engine->start();
        avanza(c.arrivo);
        invia(engine, PacketHeader::keepalive());
        avanza(4000ms - c.arrivo);  // the tick at 4 s: 3.0 s or 3.01 s of silence
        EXPECT_EQ(perdite, c.perdite);
        avanza(5s);
        EXPECT_EQ(perdite, 1) << "handled once however long the silence";
        EXPECT_EQ(righe("[KZ-7009]") - righePrima, 1u);
        EXPECT_GE(righe("zero immagini decodificate"), 1u);
        EXPECT_EQ(finestre->icona->stato(), L10n::text("receiverengine.status.connection_lost"));
        engine->stop();
    }
}

TEST_F(ReceiverEngineTest, AStrayOrAcknowledgementShapedDatagramStartsNoSession) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    invia(engine, Bytes{'h', 'e', 'l', 'l', 'o'});
    invia(engine, PacketHeader::ack(true, 0));
    EXPECT_FALSE(engine->firstPacketReceived());
    avanza(5s);
    EXPECT_EQ(perdite, 0);
    EXPECT_EQ(righe("🎯"), 0u);
    engine->stop();
}

TEST_F(ReceiverEngineTest, AReceiverWithTheSessionsSourceDropsAnotherAddressAlsoAfterSilence) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->sorgenteSessione = [] { return std::optional<std::string>("127.0.0.1"); };
    engine->start();
    EXPECT_EQ(righe("🔒 Flusso accettato solo da 127.0.0.1, il Mac della sessione"), 1u);
    const auto& receiver = engine->receiver();
    prova::PeerUDP altro("127.0.0.2");

    altro.invia(PacketHeader::keepalive(), prova::indirizzo("127.0.0.1", 5000));
    ASSERT_TRUE(aspetta([&] { return receiver->foreignDropped() == 1u; }));
    drain();
    EXPECT_FALSE(engine->firstPacketReceived()) << "the first datagram is no exception";
    EXPECT_EQ(primi, 0);
    invia(engine, PacketHeader::keepalive());
    EXPECT_TRUE(engine->firstPacketReceived());
    invia(engine, PacketHeader::keepalive());
    EXPECT_EQ(primi, 1) << "the session is told of its stream once";

    avanza(2s);
    altro.invia(PacketHeader::keepalive(), prova::indirizzo("127.0.0.1", 5000));
    ASSERT_TRUE(aspetta([&] { return receiver->foreignDropped() == 2u; }));
    EXPECT_EQ(receiver->sender(), "127.0.0.1:" + std::to_string(peer.porta()));
    EXPECT_EQ(righe("ℹ️ Receiver senza sessione abbinata"), 0u);
    engine->stop();
}

TEST_F(ReceiverEngineTest, AStartOfItsOwnSaysOnceThatItIsUnpairedAndTakesTheFirstSender) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    engine->stopPipeline();
    engine->startPipeline();
    EXPECT_EQ(righe("ℹ️ Receiver senza sessione abbinata: accetta il primo Sender valido"), 1u);
    EXPECT_EQ(righe("🔒 "), 0u);
    prova::PeerUDP altro("127.0.0.2");
    altro.invia(PacketHeader::keepalive(), prova::indirizzo("127.0.0.1", 5000));
    ASSERT_TRUE(aspetta([&] { return engine->receiver()->sender().has_value(); }));
    EXPECT_EQ(engine->receiver()->sender(), "127.0.0.2:" + std::to_string(altro.porta()));
    engine->stop();
}

TEST_F(ReceiverEngineTest, TheRhythmTestSwitchReportsFallingBehindAfterFiveSeconds) {
    if (fuori()) return;
    prepara();
    ::setenv("ORVANTO_PROVA_AFFANNO", "1", 1);
    auto engine = crea();
    engine->start();
    for (int i = 0; i < 4; ++i) avanza(1s);
    EXPECT_TRUE(ritmi.empty());
    avanza(1s);
    ASSERT_EQ(ritmi.size(), 1u);
    EXPECT_EQ(ritmi[0], std::make_tuple(true, 46, 57));
    EXPECT_EQ(righe("(⚠️ PROVA) → lo dico a chi estende"), 1u);
    for (int i = 0; i < 10; ++i) avanza(1s);
    EXPECT_EQ(ritmi.size(), 1u) << "it stays behind";
    engine->stop();
}

TEST_F(ReceiverEngineTest, ListeningTextsNameTheLinksAndLockdownWithOnlyWiFi) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    const auto lista = NomiCollegamento::thunderbolt() + " + " + NomiCollegamento::ethernet() + " + " +
                       NomiCollegamento::wifi();
    EXPECT_EQ(finestre->icona->stato(), L10n::format("statusbar.status.listening_on_interfaces", {lista}));
    EXPECT_EQ(engine->passi()->testo(2), L10n::format("lsw.step.waiting_sender_published_on", {lista}));
    engine->stop();

    InterfaceFixture soloWiFi;
    soloWiFi.link(InterfaceFixture::wireless("wlan0"));
    soloWiFi.address("wlan0", "192.168.1.20");
    lockdown = true;
    info.emplace(soloWiFi.info());
    ReceiverEngine::Ambiente a;
    a.clock = &clock;
    a.mainQueue = &main;
    a.machine.interfaces = &*info;
    a.machine.lockdown = [] { return true; };
    a.displays = displays;
    a.directory = &directory;
    a.finestre = finestre;
    a.power = power;
    a.tindro = [] { return false; };
    auto chiuso = ReceiverEngine::create(std::move(a));
    chiuso->start();
    EXPECT_EQ(finestre->icona->stato(), L10n::text("lsw.status.no_network.lockdown"));
    EXPECT_EQ(chiuso->passi()->testo(2), L10n::text("lsw.status.no_network.lockdown"));
    chiuso->stop();
}

TEST_F(ReceiverEngineTest, StayAwakeOnTheLoginManagerAndTheDesktopFromTheFirstDatagramToTheStop) {
    if (fuori()) return;
    prepara();
    TestBus system;
    TestBus session;
    if (!system.running()) GTEST_SKIP() << system.failure();
    system.useAsSystemBus();
    session.useAsSessionBus();
    TestLogind logind;
    TestScreenSaver screenSaver;
    ASSERT_TRUE(logind.running());
    ASSERT_TRUE(screenSaver.running());
    const std::string motivo = "Orvanto sta ricevendo lo stream del display esteso";
    auto tieni = [&](bool acceso) {
        power.reset();
        auto reale = PowerAssertion::create(LoginSession::logind(BusConnection::open(BusConnection::Kind::system), "c1"),
                                            BusConnection::open(BusConnection::Kind::session), false);
        sveglio = acceso;
        info.emplace(fixture.info());
        ReceiverEngine::Ambiente a;
        a.clock = &clock;
        a.mainQueue = &main;
        a.machine.interfaces = &*info;
        a.displays = displays;
        a.directory = &directory;
        a.finestre = finestre;
        a.power = reale;
        a.preventStandby = [this] { return sveglio; };
        a.tindro = [] { return false; };
        return ReceiverEngine::create(std::move(a));
    };

    auto engine = tieni(true);
    engine->start();
    EXPECT_TRUE(logind.inhibitors().empty()) << "nothing before the first datagram";
    invia(engine, PacketHeader::keepalive());
    ASSERT_TRUE(main.runUntil([&] { return righe("🌙 Standby impedito") > 0; }, 10s));
    ASSERT_EQ(logind.inhibitors().size(), 1u);
    EXPECT_EQ(logind.inhibitors()[0].what, "idle");
    EXPECT_EQ(logind.inhibitors()[0].why, motivo);
    EXPECT_EQ(screenSaver.calls(), std::vector<std::string>{"Inhibit Orvanto " + motivo});
    engine->stop();
    EXPECT_TRUE(logind.released(0, 5s));
    EXPECT_EQ(righe("🌙 Standby ripristinato"), 1u);

    auto spento = tieni(false);
    spento->start();
    invia(spento, PacketHeader::keepalive());
    drain();
    EXPECT_EQ(logind.inhibitors().size(), 1u) << "the setting off asks for nothing";
    EXPECT_EQ(righe("disattivato dall'utente"), 1u);
    spento->stop();
}

TEST_F(ReceiverEngineTest, StayAwakeWithNoBusOnlySaysWhy) {
    if (fuori()) return;
    prepara();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-system", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-session", 1);
    power.reset();
    info.emplace(fixture.info());
    ReceiverEngine::Ambiente a;
    a.clock = &clock;
    a.mainQueue = &main;
    a.machine.interfaces = &*info;
    a.displays = displays;
    a.directory = &directory;
    a.finestre = finestre;
    a.power = PowerAssertion::create(LoginSession::logind(BusConnection::open(BusConnection::Kind::system), "c1"),
                                     BusConnection::open(BusConnection::Kind::session), false);
    a.preventStandby = [] { return true; };
    a.tindro = [] { return false; };
    auto engine = ReceiverEngine::create(std::move(a));
    engine->onConnessionePersa = [] {};
    engine->start();
    invia(engine, PacketHeader::keepalive());
    ASSERT_TRUE(main.runUntil([&] { return righe("⚠️ Impossibile impedire lo standby") > 0; }, 10s));
    EXPECT_EQ(righe("🌙 Standby impedito"), 0u);
    EXPECT_EQ(finestre->icona->stato(), L10n::text("receiverengine.status.connected_to_sender")) << "the session goes on";
    engine->stop();
    EXPECT_EQ(righe("🌙 Standby ripristinato"), 0u) << "nothing was held";
}

TEST_F(ReceiverEngineTest, ThePointerPathAppliesPositionsAndDecodesEachSpriteOnce) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    ASSERT_TRUE(finestre->schermo && finestre->schermo->cursorOverlay());
    CursorPacket posizione{};
    posizione.x = 100;
    posizione.y = 50;
    posizione.width = 1920;
    posizione.height = 1080;
    posizione.sequence = 1;
    posizione.visible = true;
    auto soloPosizione = PacketHeader::cursorDatagram(posizione.data());
    ASSERT_EQ(soloPosizione.size(), 28u);
    invia(engine, soloPosizione);
    EXPECT_TRUE(engine->firstPacketReceived());
    EXPECT_FALSE(finestre->schermo->cursorOverlay()->layer().hidden);

    CursorPixels pixels{0, 4, 4, 1, 1, std::vector<std::uint32_t>(16, 0xFFFF0000)};
    CursorSpritePayload sprite;
    sprite.id = 9;
    sprite.pointW = sprite.pointH = 4;
    sprite.png = *CursorPng::encode(pixels);
    auto conSprite = [&](const CursorSpritePayload& s, std::uint32_t seq) {
        posizione.sequence = seq;
        const auto record = posizione.data();
        auto payload = Bytes(record.begin(), record.end());
        const auto dati = s.data();
        payload.insert(payload.end(), dati->begin(), dati->end());
        return PacketHeader::cursorDatagram(payload);
    };
    const auto letti = CursorPng::libraryReads();
    invia(engine, conSprite(sprite, 2));
    invia(engine, conSprite(sprite, 3));
    EXPECT_EQ(CursorPng::libraryReads() - letti, 1u) << "the same id is decoded once";
    EXPECT_TRUE(finestre->schermo->cursorOverlay()->hasForwardedSprite());

    // Sprite parts that cannot be read: a PNG of length 0, one running past
    // the datagram, one declaring a size beyond the limits. Each counts as
    // unreadable and never reaches libpng; the position still applies.
    auto vuoto = sprite;
    vuoto.id = 10;
    vuoto.png.clear();
    auto enorme = sprite;
    enorme.id = 11;
    for (int i = 16; i < 24; ++i) enorme.png[static_cast<std::size_t>(i)] = i % 4 == 1 ? 0x40 : 0;  // 16384 × 16384
    auto lungo = conSprite(sprite, 4);
    lungo.resize(lungo.size() - 5);
    const auto primaDiLeggere = CursorPng::libraryReads();
    std::uint32_t seq = 10;
    for (const auto& rotto : {PacketHeader::cursorDatagram([&] {
                                  const auto record = posizione.data();
                                  Bytes p(record.begin(), record.end());
                                  Bytes header(CursorSpritePayload::headerSize, 0);
                                  header[3] = 10;
                                  p.insert(p.end(), header.begin(), header.end());
                                  return p;
                              }()),
                              lungo, conSprite(enorme, 6)}) {
        posizione.x = static_cast<std::int16_t>(100 + 100 * seq);
        posizione.sequence = seq++;
        const auto prima = finestre->schermo->cursorOverlay()->layer().positionX;
        auto d = rotto;
        // The record's position moves with each datagram.
        const auto record = posizione.data();
        std::copy(record.begin(), record.end(), d.begin() + OrvantoConstants::headerSize);
        invia(engine, d);
        EXPECT_NE(finestre->schermo->cursorOverlay()->layer().positionX, prima) << "the position still applies";
    }
    EXPECT_EQ(CursorPng::libraryReads(), primaDiLeggere);
    avanza(5s);
    invia(engine, soloPosizione);
    EXPECT_EQ(righe("🖱 cursore: "), 1u);
    EXPECT_EQ(righe("3 ILLEGGIBILI"), 1u);

    // After stop and start the old id is applied again.
    engine->stop();
    engine->start();
    const auto ancora = CursorPng::libraryReads();
    invia(engine, conSprite(sprite, 20));
    EXPECT_EQ(CursorPng::libraryReads() - ancora, 1u);
    engine->stop();
}

// A pointer away from this screen comes as hidden records without a
// drawing: nothing is missing. A shown pointer without any drawing is
// warned about, once while it stays so.
TEST_F(ReceiverEngineTest, TheNoDrawingWarningIsForAShownPointerOnly) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->start();
    CursorPacket record{};
    record.width = 1920;
    record.height = 1080;
    auto cinqueSecondi = [&](bool visibile) {
        for (int i = 0; i < 25; ++i) {
            record.visible = visibile;
            record.x = static_cast<std::int16_t>(visibile ? 100 + i : 0);
            ++record.sequence;
            invia(engine, PacketHeader::cursorDatagram(record.data()));
            avanza(200ms);
        }
    };
    const char* avviso = "nessun disegno: l'altro Mac non li sta mandando";
    for (int i = 0; i < 3; ++i) cinqueSecondi(false);
    EXPECT_EQ(righe(avviso), 0u) << "a hidden pointer needs no drawing";
    for (int i = 0; i < 3; ++i) cinqueSecondi(true);
    EXPECT_EQ(righe(avviso), 1u) << "said once while it stays so";
    engine->stop();
}

// Once settled, an idle session (the sender's heartbeats, the pointer on
// the sender's own screen, the display's beat redrawing the still picture
// once a second) writes nothing new.
TEST_F(ReceiverEngineTest, ASteadyIdleSessionLogsNothingNew) {
    if (fuori()) return;
    prepara();
    finestre->orologio = &clock;
    auto engine = crea();
    engine->start();
    fotogrammi(engine, 1);

    CursorPacket lontano{};
    auto inQuiete = [&](int secondi) {
        for (int battito = 1; battito <= 60 * secondi; ++battito) {
            clock.advance(std::chrono::microseconds(16667));
            finestre->tick();
            if (battito % 12 == 0) {
                ++lontano.sequence;
                invia(engine, PacketHeader::cursorDatagram(lontano.data()));
            }
            if (battito % 48 == 0) invia(engine, PacketHeader::keepalive());
        }
    };
    // Past the first lines of the quiet, the cadence's among them (its
    // histogram fills with the once-a-second redraws).
    inQuiete(30);
    const auto prima = log.lines().size();
    inQuiete(20);
    const auto lines = log.lines();
    std::string nuove;
    for (auto i = prima; i < lines.size(); ++i) nuove += lines[i] + "\n";
    EXPECT_EQ(nuove, "");
    engine->stop();
}

TEST_F(ReceiverEngineTest, DecoderRefusalsSuggestASmallerPresetOrNone) {
    if (fuori()) return;
    prepara();
    struct Caso {
        int w, h;
        bool manca;
        const char* codice;
        const char* suggerita;
    };
    for (const Caso c : {Caso{6016, 3384, false, "KZ-4003", "5120×2880"}, Caso{3840, 2160, false, "KZ-4003", "3024×1964"},
                         Caso{1920, 1080, false, "KZ-4004", nullptr}, Caso{640, 360, true, "KZ-4001", nullptr}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        backend = [c](VideoCodec, VideoDecoderBackend::Failure& failure) -> std::unique_ptr<VideoDecoderBackend> {
            failure.status = -22;
            failure.decoderMissing = c.manca;
            return nullptr;
        };
        const auto righeCodice = righe(std::string("→ ") + c.codice);
        auto engine = crea();
        engine->start();
        PacketFramer framer(clock);
        std::vector<Bytes> datagrams;
        framer.packetHandler = [&](Bytes d, std::uint32_t, bool) { datagrams.push_back(std::move(d)); };
        const auto units = TestStream::encode(VideoCodec::h264, c.w, c.h, 1, 30);
        framer.packetize(units[0].bytes, true);
        for (const auto& d : datagrams) invia(engine, d);
        ASSERT_TRUE(aspetta([&] {
            drain();
            return finestre->registro->quante("Copertina.showFailure") > 0;
        }));
        EXPECT_EQ(righe(std::string("→ ") + c.codice) - righeCodice, 1u);
        auto* copertina = finestre->copertina;
        EXPECT_NE(copertina->messaggio.find(c.codice), std::string::npos);
        if (c.suggerita) {
            EXPECT_NE(copertina->messaggio.find(c.suggerita), std::string::npos) << copertina->messaggio;
        }
        EXPECT_EQ(copertina->pulsante, L10n::text("common.button.quit"));
        const int prima = terminazioni;
        copertina->premuto();
        EXPECT_EQ(terminazioni, prima + 1) << "its button quits";
        engine->stop();
        finestre->registro->chiamate.clear();
    }
}

TEST_F(ReceiverEngineTest, WithThePointerOverlayOffCursorDatagramsAreDroppedYetStartTheSession) {
    if (fuori()) return;
    prepara();
    ::setenv("ORVANTO_CURSOR_OVERLAY", "off", 1);
    auto engine = crea();
    engine->start();
    CursorPacket posizione{};
    posizione.x = 300;
    posizione.width = 1920;
    posizione.height = 1080;
    posizione.visible = true;
    invia(engine, PacketHeader::cursorDatagram(posizione.data()));
    EXPECT_TRUE(engine->firstPacketReceived());
    EXPECT_EQ(righe("🎯 Primo packet ricevuto"), 1u);
    EXPECT_TRUE(finestre->schermo->cursorOverlay()->layer().hidden) << "the pointer never moved";
    engine->stop();
}

// Left to itself, the engine tells the application's notifier; a notice
// nobody could show is logged, and the application quits all the same.
TEST_F(ReceiverEngineTest, TheConnectionLostNoticeGoesThroughTheApplicationsNotifier) {
    if (fuori()) return;
    prepara();
    for (auto esito : {Notifier::Esito::desktop, Notifier::Esito::finestra, Notifier::Esito::perso}) {
        SCOPED_TRACE(static_cast<int>(esito));
        auto registrato = std::make_shared<NotifierRegistrato>(esito);
        Notifier::impostaCondiviso(registrato);
        avvisoDiProva = false;
        const auto aperti = righe("📢 Avviso «Connessione persa» aperto");
        const auto falliti = righe("⚠️ Avvio dell'avviso non riuscito");
        const int prima = terminazioni;
        auto engine = crea();
        engine->onConnessionePersa = nullptr;
        engine->start();
        avanza(990ms);
        invia(engine, PacketHeader::keepalive());
        avanza(3010ms);
        EXPECT_EQ(registrato->avvisi(),
                  (std::vector<NotifierRegistrato::Avviso>{
                      {L10n::text("receiverengine.popup.connection_lost.title"),
                       L10n::format("receiverengine.popup.connection_lost.body", {3})}}));
        const bool perso = esito == Notifier::Esito::perso;
        EXPECT_EQ(righe("📢 Avviso «Connessione persa» aperto") - aperti, perso ? 0u : 1u);
        EXPECT_EQ(righe("⚠️ Avvio dell'avviso non riuscito") - falliti, perso ? 1u : 0u);
        avanza(200ms);
        EXPECT_EQ(terminazioni, prima + 1);
        engine->stop();
        Notifier::impostaCondiviso(nullptr);
    }
}

TEST_F(ReceiverEngineTest, WithoutALossHandlerTheNoticeOpensAndTheApplicationQuitsAFifthOfASecondLater) {
    if (fuori()) return;
    prepara();
    auto engine = crea();
    engine->onConnessionePersa = nullptr;
    engine->start();
    avanza(990ms);
    invia(engine, PacketHeader::keepalive());
    avanza(3010ms);
    ASSERT_EQ(avvisi.size(), 1u);
    EXPECT_EQ(avvisi[0], L10n::text("receiverengine.popup.connection_lost.title") + "|" +
                             L10n::format("receiverengine.popup.connection_lost.body", {3}));
    EXPECT_EQ(righe("quit app con popup"), 1u);
    EXPECT_EQ(terminazioni, 0);
    avanza(199ms);
    EXPECT_EQ(terminazioni, 0);
    avanza(1ms);
    EXPECT_EQ(terminazioni, 1);
    engine->stop();
}

} // namespace
} // namespace orvanto
