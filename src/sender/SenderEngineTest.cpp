#include "sender/SenderEngine.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "foundation/network/ImpostazioniProvvisorie.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "platform/capture/CaptureStream.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/interfaces/InterfaceFixture.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "platform/virtualdisplayhost/FakeVirtualDisplayHost.hpp"
#include "screen/PassiCollegamento.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/SenderEngineProva.hpp"
#include "sender/SessioneMittente.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "support/CapturedLog.hpp"
#include "support/OwnNetwork.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

// Port 5000 and the loopback addresses are this executable's own.
const auto* const ownNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetworkForEveryTest);

using namespace std::chrono_literals;
using prova::aspetta;
using Passo = PassiCollegamento::StepState;
using Trovato = BonjourBrowser::FoundReceiver;

#define VARIABILI                                                                                                    \
    {"ORVANTO_RIPROVA_PERCORSO", "ORVANTO_DEST_IP", "ORVANTO_ALLOW_WIFI", "ORVANTO_ALLOW_TB", "ORVANTO_ALLOW_ETH",      \
     "ORVANTO_LOCKDOWN", "ORVANTO_CODEC", "ORVANTO_ATTESA_MODI"}
#define CHIAVI {"mittente.riprovaPercorso", "network.allowWiFi", "network.allowThunderbolt", "network.allowEthernet"}

std::string codice(ErrorCode::Case caso) { return std::string(ErrorCode(caso).code()); }

// The engine on a hand-moved clock that drives its main queue and its UDP
// sender, with the interfaces of a fixture (a Thunderbolt link whose address
// is not this machine's, so that the sender leaves from the any-address) and
// recorders in place of the windows and the session's screen.
class SenderEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
        RiepilogoSessione::condiviso().azzera();
        SenderConfig::codecDiSessione = std::nullopt;
        rete.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
        rete.address("thunderbolt0", "169.254.77.1");
        rete.mtu("thunderbolt0", 1500);
        info.emplace(rete.info());
    }
    void TearDown() override {
        motore.reset();
        // The sender's queue ends before the clock and the main queue go.
        sender.reset();
        ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
        SenderConfig::codecDiSessione = std::nullopt;
    }

    SenderEngine::Ambiente ambiente() {
        SenderEngine::Ambiente a;
        a.mainQueue = &main;
        a.clock = &clock;
        a.interfacce = &*info;
        a.schermo = &motoreSchermo;
        a.creaSender = [this] {
            sender = UDPSender::create({&clock, &main, invio ? invio->funzione() : UDPSender::Invio{}, &*info});
            return sender;
        };
        a.creaBrowser = [this] { return std::make_unique<BonjourBrowser>(directory, main); };
        a.creaCapture = [] { return std::shared_ptr<ScreenCapture>(); };
        a.creaVirtualDisplay = [this] { return display; };
        a.creaSchermo = [this](SchermoDellaSessione::Motore&) {
            auto s = std::make_unique<prova::SchermoRegistrato>();
            schermo = s.get();
            return s;
        };
        a.creaBarra = [this] {
            auto b = std::make_unique<prova::BarraRegistrata>();
            barra = b.get();
            return b;
        };
        a.creaFinestra = [this] {
            auto f = std::make_unique<prova::FinestraRegistrata>();
            finestra = f.get();
            f->passa = finestraPassa;
            return f;
        };
        a.avviso = [this](const SenderEngine::Avviso& avviso, std::function<void()> chiuso) {
            avvisi.push_back(avviso.titolo);
            istantiAvvisi.push_back(clock.now());
            avvisiAperti.push_back(std::move(chiuso));
        };
        return a;
    }

    void crea() {
        motore = std::make_shared<SenderEngine>(ambiente());
        motore->onChangeModeRequested = [this] { ++elenco; };
    }
    // The role's way back to the list as the application delegate takes it:
    // the engine is stopped, then let go once the call has returned.
    void comeIlDelegato() {
        motore->onChangeModeRequested = [this] {
            ++elenco;
            motore->stop();
            main.async([tenuto = std::move(motore)] {});
        };
    }
    // Creates, starts the role and runs its start check up to discovery.
    void avvia() {
        crea();
        motore->avvioAutomatico();
        gira();
    }

    // Started on `ricevitore`'s one candidate, which has acknowledged once.
    void confermatoDa(prova::Ricevitore& ricevitore) {
        avvia();
        dentro().riceviTrovati({{ricevitore.ip(), NetworkInterfaceKind::thunderbolt, 5000}}, true);
        gira();
        ASSERT_TRUE(ricevitore.battito());
        ricevitore.conferma();
        ASSERT_TRUE(aspetta([&] { return sender->totalAcksReceived() > 0; }));
    }
    // Runs what the main queue holds, and what that work queues in turn.
    void gira() {
        for (int i = 0; i < 8; ++i) main.drain();
    }
    // Moves the clock by `secondi` in steps of 0.1 s, running the main queue
    // after each.
    void avanza(double secondi) {
        const int passi = static_cast<int>(secondi * 10 + 0.5);
        for (int i = 0; i < passi; ++i) {
            clock.advance(100ms);
            gira();
        }
    }
    double adesso() const { return std::chrono::duration<double>(clock.now().time_since_epoch()).count(); }

    std::vector<std::string> righe() const {
        auto tutte = log.lines();
        tutte.erase(tutte.begin(), tutte.begin() + static_cast<std::ptrdiff_t>(std::min(primaRiga, tutte.size())));
        return tutte;
    }
    void voltaPagina() { primaRiga = log.lines().size(); }
    int quante(const std::string& testo) const {
        int n = 0;
        for (const auto& r : righe()) n += r.find(testo) != std::string::npos;
        return n;
    }
    // The moment (clock seconds) each line containing `testo` was first seen,
    // as recorded by `segui`.
    PassiCollegamento& passi() { return *dentro().passi(); }

    ManualClock clock;
    MainQueue main{clock};
    InterfaceFixture rete;
    std::optional<InterfaceInfo> info;
    InProcessDirectory directory{main};
    prova::MotoreSchermoRegistrato motoreSchermo;
    std::shared_ptr<VirtualDisplay> display;
    std::shared_ptr<UDPSender> sender;
    // When set, the sender's sends go through it.
    std::unique_ptr<prova::InvioDiProva> invio;
    prova::SchermoRegistrato* schermo = nullptr;
    prova::BarraRegistrata* barra = nullptr;
    prova::FinestraRegistrata* finestra = nullptr;
    bool finestraPassa = true;
    std::vector<std::string> avvisi;
    std::vector<Clock::TimePoint> istantiAvvisi;
    // What each alert does once closed.
    std::vector<std::function<void()>> avvisiAperti;
    int elenco = 0;
    CapturedLog log;
    std::size_t primaRiga = 0;
    std::shared_ptr<SenderEngine> motore;
    prova::SenderEngineProva dentro() { return prova::SenderEngineProva(*motore); }
};

std::vector<Trovato> candidati(int quanti) {
    const std::vector<Trovato> tutti{{"127.0.0.2", NetworkInterfaceKind::thunderbolt, 5000},
                                     {"127.0.0.3", NetworkInterfaceKind::ethernet, 5000},
                                     {"127.0.0.4", NetworkInterfaceKind::wifi, 5000},
                                     {"127.0.0.5", NetworkInterfaceKind::ethernet, 5000}};
    return {tutti.begin(), tutti.begin() + quanti};
}

// At quit the engine is stopped twice, perhaps while its capture is still
// starting, and the main queue never runs again: the capture must go with
// the engine's last owner, not wait in that queue for the process's end,
// when its queue would run on without the process's clock and log.
TEST_F(SenderEngineTest, StoppedAtQuitItsCaptureGoesWithTheEngine) {
    struct FlussoInerte final : CaptureStream {
        void start() override {}
        void stop() override {}
        void update(const CaptureConfig&) override {}
        void requestFrame() override {}
    };
    auto schermi = std::make_shared<FakeDisplays>();
    DisplayInfo monitor;
    monitor.id = 2;
    monitor.width = 64;
    monitor.height = 32;
    schermi->set({monitor});
    for (bool avvioInCorso : {false, true}) {
        SCOPED_TRACE(avvioInCorso ? "a start under way" : "no capture started");
        std::weak_ptr<ScreenCapture> cattura;
        auto a = ambiente();
        a.creaCapture = [&] {
            auto c = ScreenCapture::create(
                {schermi,
                 [](const CaptureConfig&, WorkQueue&, CaptureStream::Handlers) -> std::unique_ptr<CaptureStream> {
                     return std::make_unique<FlussoInerte>();
                 },
                 &main, &clock});
            cattura = c;
            return c;
        };
        motore = std::make_shared<SenderEngine>(a);
        if (avvioInCorso) cattura.lock()->start(2u, 30, {}, [](auto) {});
        motore->stop();
        motore->stop();
        motore.reset();
        EXPECT_TRUE(cattura.expired()) << "the capture outlived its engine";
    }
}

TEST_F(SenderEngineTest, StartLogsTheBannerAndShowsTheStepsOfDiscovery) {
    avvia();
    EXPECT_EQ(quante("=== Orvanto "), 1);
    EXPECT_EQ(quante(" — modalità Sender ==="), 1);
    EXPECT_EQ(quante("  Dest IP (iMac):       "), 1);
    EXPECT_EQ(quante("  UDP payload max:      1432 bytes"), 1);
    EXPECT_EQ(quante("✅ Preflight OK: thunderbolt0 «"), 1);
    EXPECT_EQ(quante("IP=169.254.77.1"), 1);
    ASSERT_NE(dentro().passi(), nullptr);
    EXPECT_EQ(passi().titoli().size(), 5u);
    EXPECT_EQ(passi().stato(0), Passo::inProgress);
    ASSERT_NE(barra, nullptr);
    EXPECT_EQ(barra->testi.front(), L10n::text("statusbar.status.starting"));
    EXPECT_EQ(dentro().connectedDestIP(), "—");
    EXPECT_EQ(dentro().currentCandidateLabel(), "?");
}

TEST_F(SenderEngineTest, ACheckThatStopsTheStartReturnsToTheDeviceListOnce) {
    finestraPassa = false;
    avvia();
    EXPECT_EQ(quante("Avvio non partito (verifiche della configurazione) → torno all'elenco dei dispositivi"), 1);
    EXPECT_EQ(elenco, 1);
    EXPECT_EQ(passi().titoli().size(), 0u);
}

// The start check's alert runs a loop in which the role may stop: what the
// check answers afterwards belongs to a start that is over.
TEST_F(SenderEngineTest, ARoleStoppedDuringTheStartCheckStartsNothingAfterIt) {
    for (bool passa : {true, false}) {
        SCOPED_TRACE(passa);
        crea();
        motore->start();
        finestra->passa = passa;
        finestra->duranteLAvviso = [this] { motore->stop(); };
        voltaPagina();
        motore->avvioAutomatico();
        gira();
        EXPECT_EQ(quante("Stopping Sender engine…"), 1);
        EXPECT_EQ(quante("Preflight"), 0);
        EXPECT_EQ(quante("Avvio non partito"), 0);
        EXPECT_EQ(elenco, 0);
        motore.reset();
    }
}

TEST_F(SenderEngineTest, PreflightWithoutAnAllowedInterfaceAlertsThenReturnsToTheList) {
    InterfaceFixture soloWiFi;
    soloWiFi.link(InterfaceFixture::wireless("wlan0"));
    soloWiFi.address("wlan0", "192.168.1.20");
    info.emplace(soloWiFi.info());
    crea();
    motore->start();
    finestra->prefs = NetworkPreferences{true, true, false};
    motore->avvioAutomatico();
    gira();
    EXPECT_EQ(quante("❌ [" + codice(ErrorCode::noNetworkInterface) +
                     "] Preflight FAILED: nessuna interfaccia locale attiva del tipo permesso"),
              1);
    EXPECT_THAT(avvisi, ::testing::ElementsAre(L10n::text("senderengine.alert.no_connection.title")));
    EXPECT_EQ(elenco, 0); // while the alert is open
    EXPECT_EQ(quante("🎯 "), 0);
    ASSERT_EQ(avvisiAperti.size(), 1u);
    avvisiAperti.front()();
    gira();
    EXPECT_EQ(elenco, 1);
}

TEST_F(SenderEngineTest, AnIPadGetsTheConfigurationFittedAndLockedForIt) {
    motoreSchermo.dispositivo = "ipad";
    crea();
    motore->start();
    VirtualDisplayConfig scelta;
    scelta.adattaAllAltroMac = false;
    scelta.guiDensity = 1.5;
    finestra->config = scelta;
    motore->avvioAutomatico();
    gira();
    EXPECT_EQ(quante("📱 Estendo su un ipad: adattamento automatico e densità standard, bloccati (la scelta salvata resta "
                     "manuale, densità 1.5×)"),
              1);
    EXPECT_THAT(finestra->chiamate, ::testing::Contains("impostaBloccoIOS 1"));
    ASSERT_TRUE(dentro().configSchermoRichiesta());
    EXPECT_EQ(*dentro().configSchermoRichiesta(), scelta.adattataAlDispositivo("ipad"));
}

TEST_F(SenderEngineTest, StartingTwiceKeepsTheWindowAndTheStepsAndReplacesTheTimers) {
    avvia();
    FinestraSessione* prima = dentro().launchWindow();
    PassiCollegamento* passiPrima = dentro().passi();
    voltaPagina();
    motore->start();
    EXPECT_EQ(quante(" — modalità Sender ==="), 1);
    EXPECT_EQ(dentro().launchWindow(), prima);
    EXPECT_EQ(dentro().passi(), passiPrima);
    EXPECT_EQ(finestra->chiamate.size(), 3u); // impostaDispositivo, avviaConnessione, impostaBloccoIOS: none again
    // One status timer runs, not two: a pipeline's line comes once a second.
    dentro().riceviTrovati(candidati(1), true);
    gira();
    const auto righePrima = barra->testi.size();
    avanza(1);
    EXPECT_EQ(barra->testi.size(), righePrima + 1);
}

// ---------------------------------------------------------------- timeline

TEST_F(SenderEngineTest, SilentCandidateGetsOneMoreTurnThenFailsOver) {
    avvia();
    dentro().riceviTrovati(candidati(3), true);
    gira();
    EXPECT_EQ(quante("🔌 Provo candidato thunderbolt:127.0.0.2 (rimangono 2 altri se questo fallisce)"), 1);
    ASSERT_TRUE(motore->pipelineStarted());

    avanza(3.9);
    EXPECT_EQ(quante("↻ "), 0);
    const int chiusi = quante("[UDPSender] Socket chiuso");
    avanza(0.1); // the check at 4 s is the first past 3 s
    EXPECT_EQ(quante("↻ thunderbolt:127.0.0.2 muto dopo 4s, ma l'interfaccia è ancora attiva"), 1);
    EXPECT_EQ(quante("🔌 Provo candidato"), 1);

    avanza(3.9);
    EXPECT_EQ(quante("⏱ "), 0);
    EXPECT_EQ(quante("[UDPSender] Socket chiuso"), chiusi); // the same socket all along
    avanza(0.1); // 8 s: 4 s past the new turn
    EXPECT_EQ(quante("⏱ Candidato thunderbolt:127.0.0.2 non risponde dopo 4s — failover al prossimo (2 rimangono)"), 1);
    EXPECT_EQ(quante("🔌 Provo candidato ethernet:127.0.0.3 (rimangono 1 altri se questo fallisce)"), 1);
    EXPECT_EQ(quante("↻ "), 1);
}

TEST_F(SenderEngineTest, WithoutTheRetryTheFirstCheckPastThreeSecondsFailsOver) {
    ::setenv("ORVANTO_RIPROVA_PERCORSO", "0", 1);
    avvia();
    dentro().riceviTrovati(candidati(3), true);
    gira();
    avanza(3.9);
    EXPECT_EQ(quante("⏱ "), 0);
    avanza(0.1);
    EXPECT_EQ(quante("⏱ Candidato thunderbolt:127.0.0.2 non risponde dopo 4s"), 1);
    EXPECT_EQ(quante("↻ "), 0);
}

TEST_F(SenderEngineTest, LastCandidateSilentWaitsThenGivesUp) {
    avvia();
    dentro().riceviTrovati(candidati(1), true);
    gira();
    const std::string attesa = L10n::text("senderengine.status.waiting_authorization");
    avanza(4.9);
    EXPECT_NE(passi().testo(1), attesa);
    avanza(0.1); // 5 s: the first check past 4 s
    EXPECT_EQ(passi().testo(1), attesa);
    // Once per role: another text in its place stays.
    passi().impostaTesto(1, "altro");
    avanza(10.9);
    EXPECT_EQ(passi().testo(1), "altro");
    EXPECT_EQ(quante("[" + codice(ErrorCode::avvisoNessunaConferma) + "]"), 0);
    avanza(0.1); // 16 s
    EXPECT_EQ(quante("⚠️ [" + codice(ErrorCode::avvisoNessunaConferma) +
                     "] Nessun ACK da thunderbolt:127.0.0.2 dopo 16s — nessun altro candidato, auto-restart"),
              1);
    EXPECT_EQ(quante("⚠️ [" + codice(ErrorCode::reteFiltroSospetto) + "] Trovato in rete ma nessuna risposta"), 1);
    EXPECT_EQ(passi().stato(1), Passo::failed);
    EXPECT_THAT(passi().testo(1), ::testing::HasSubstr(codice(ErrorCode::reteFiltroSospetto)));
    EXPECT_FALSE(motore->pipelineStarted());
    EXPECT_EQ(barra->testi.back(), L10n::text("senderengine.status.receiver_unreachable"));
    EXPECT_EQ(elenco, 0); // the role stays with the failed step
    avanza(20);
    EXPECT_EQ(quante("[" + codice(ErrorCode::avvisoNessunaConferma) + "]"), 1);
}

TEST_F(SenderEngineTest, FirstAcknowledgementConfirmsAndHandsTheSessionOverOnce) {
    prova::Ricevitore ricevitore("127.0.0.2");
    avvia();
    dentro().riceviTrovati(candidati(4), true);
    gira();
    ASSERT_TRUE(ricevitore.battito()); // the first heartbeat
    ricevitore.conferma();
    ASSERT_TRUE(aspetta([&] { return sender->totalAcksReceived() > 0; }));
    avanza(3);
    EXPECT_EQ(quante("✓ Connessione confermata su thunderbolt:127.0.0.2 — scarto 3 candidati alternativi non più rilevanti"),
              1);
    EXPECT_TRUE(dentro().pendingCandidates().empty());
    EXPECT_EQ(schermo->quante("avvia 127.0.0.2 "), 1);
    EXPECT_EQ(quante("⏱ "), 0);
}

TEST_F(SenderEngineTest, AcknowledgementsThatStopEndTheSessionOnce) {
    prova::Ricevitore ricevitore("127.0.0.2");
    ASSERT_NO_FATAL_FAILURE(confermatoDa(ricevitore));
    // The acknowledgement is stamped at 0 s; the checks at 1 to 4 s keep
    // the connection, the one at 5 s is the first past 4 s.
    avanza(1);
    EXPECT_THAT(barra->testi.back(), ::testing::StartsWith("✓ 127.0.0.2 "));
    EXPECT_THAT(barra->testi.back(), ::testing::EndsWith("loss 0.0%"));
    avanza(1); // two seconds old: the quality is no longer known
    EXPECT_THAT(barra->testi.back(), ::testing::StartsWith("… 127.0.0.2 "));
    EXPECT_THAT(barra->testi.back(), ::testing::EndsWith("loss ?"));
    avanza(2);
    EXPECT_EQ(quante("Connessione persa"), 0);
    avanza(1);
    EXPECT_EQ(quante("⚠️ [" + codice(ErrorCode::avvisoConnessionePersa) +
                     "] Connessione persa: nessun ACK da 5s — auto-restart"),
              1);
    EXPECT_THAT(barra->testi, ::testing::Contains(L10n::format(
                                  "senderengine.status.restarting_suffix",
                                  {L10n::text("senderengine.status.connection_lost_to_receiver")})));
    EXPECT_EQ(quante("🛑 Fine della sessione"), 1);
    EXPECT_EQ(elenco, 1);
    avanza(10);
    EXPECT_EQ(quante("Connessione persa"), 1);
    EXPECT_EQ(elenco, 1);
}

// The lost connection's session end is posted to the main queue: by the
// time it runs, the role may have been stopped and started again.
TEST_F(SenderEngineTest, TheLostConnectionTailEndsOnlyTheSessionThatLostIt) {
    prova::Ricevitore ricevitore("127.0.0.2");
    ASSERT_NO_FATAL_FAILURE(confermatoDa(ricevitore));
    clock.advance(5s);
    dentro().controllaConnessione();
    ASSERT_EQ(quante("] Connessione persa: nessun ACK da 5s — auto-restart"), 1);
    motore->stop();
    motore->avvioAutomatico();
    gira();
    EXPECT_EQ(quante("🛑 Fine della sessione"), 0);
    EXPECT_EQ(elenco, 0);
    EXPECT_EQ(passi().stato(0), Passo::inProgress) << "the new start's discovery goes on";
}

// The encoder's failure reaches the engine through the main queue, twice.
TEST_F(SenderEngineTest, TheEncoderFailureTailStopsOnlyTheSessionWhoseEncoderFailed) {
    avvia();
    dentro().riceviTrovati(candidati(1), true);
    gira();
    ASSERT_TRUE(motore->pipelineStarted());
    dentro().fallimentoEncoder();
    motore->stop();
    motore->avvioAutomatico();
    gira();
    EXPECT_EQ(quante("🧹 Fallimento cattura"), 0);
    EXPECT_NE(passi().stato(3), Passo::failed);

    // The tail of the start that is running does its work.
    dentro().fallimentoEncoder();
    gira();
    EXPECT_EQ(quante("🧹 Fallimento cattura"), 1);
    EXPECT_EQ(passi().stato(3), Passo::failed);
}

TEST_F(SenderEngineTest, DiscoveryRetryDelaysGrowToThirtySeconds) {
    struct Caso {
        int tentativo;
        double ritardo;
    };
    for (const Caso caso : {Caso{0, 0}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 30}, {6, 30}}) {
        SCOPED_TRACE(caso.tentativo);
        crea();
        motore->start();
        motore->avvioAutomatico();
        gira();
        voltaPagina();
        dentro().passi()->mostra({"a", "b", "c", "d", "e"});
        dentro().impostaReconnectAttempt(caso.tentativo);
        dentro().riprovaScoperta();
        EXPECT_EQ(prova::SenderEngineProva::ritardoScoperta(caso.tentativo), caso.ritardo);
        if (caso.tentativo == 0) {
            EXPECT_EQ(quante("🔄 Discovery retry"), 0);
        } else {
            EXPECT_EQ(quante("🔄 Discovery retry #" + std::to_string(caso.tentativo) + " tra " +
                             std::to_string(static_cast<int>(caso.ritardo)) + "s..."),
                      1);
        }
        gira();
        if (caso.ritardo > 0) {
            EXPECT_EQ(passi().stato(0), Passo::pending);
            avanza(caso.ritardo - 0.1);
            EXPECT_EQ(passi().stato(0), Passo::pending);
            avanza(0.1);
        }
        EXPECT_EQ(passi().stato(0), Passo::inProgress);
        motore->stop();
        motore.reset();
    }
}

TEST_F(SenderEngineTest, OnlyTheSixtiethRouteErrorOfASessionEndsIt) {
    avvia();
    dentro().riceviTrovati(candidati(2), true);
    gira();
    for (int n = 1; n <= 59; ++n) dentro().rottaIrraggiungibile(1000 + n);
    EXPECT_EQ(quante("🚫 Destinazione non raggiungibile"), 0);
    dentro().rottaIrraggiungibile(7);
    EXPECT_EQ(quante("🚫 Destinazione non raggiungibile: interrompo l'invio e provo un altro percorso"), 1);
    EXPECT_EQ(quante("🛑 Fine della sessione"), 1);
    dentro().rottaIrraggiungibile(61);
    EXPECT_EQ(quante("🚫 "), 1);

    // A new session counts afresh.
    dentro().riceviTrovati(candidati(1), true);
    gira();
    ASSERT_TRUE(motore->pipelineStarted());
    for (int n = 1; n <= 59; ++n) dentro().rottaIrraggiungibile(n);
    EXPECT_EQ(quante("🚫 "), 1);
    dentro().rottaIrraggiungibile(60);
    EXPECT_EQ(quante("🚫 "), 2);
}

// Through the sender: its route errors arrive on its queue and are counted
// on the main queue for the pipeline they belong to.
TEST_F(SenderEngineTest, RouteErrorsOfTheSenderEndTheSessionAtTheSixtiethOfEachPipeline) {
    invio = std::make_unique<prova::InvioDiProva>(clock);
    invio->rispondi({ENETUNREACH}, 1000);
    avvia();
    std::size_t inviati = 0;
    // One heartbeat at a time: the heartbeat lane keeps only a few.
    auto battito = [&](bool ilPrimo = false) {
        if (!ilPrimo) dentro().inviaBattito();
        ++inviati;
        ASSERT_TRUE(aspetta([&] { return invio->quante() >= inviati; }));
        clock.advance(0s);
        gira();
    };
    auto pipeline = [&] {
        dentro().riceviTrovati(candidati(1), true);
        gira();
        ASSERT_TRUE(motore->pipelineStarted());
        battito(true); // the pipeline's own first heartbeat
        for (int n = 0; n < 58; ++n) battito();
    };
    pipeline();
    EXPECT_EQ(quante("🚫 "), 0);
    battito();
    EXPECT_EQ(quante("🚫 Destinazione non raggiungibile: interrompo l'invio e provo un altro percorso"), 1);
    EXPECT_EQ(quante("🛑 Fine della sessione"), 1);

    // The sender counts on from 60; the next pipeline counts afresh.
    pipeline();
    EXPECT_EQ(quante("🚫 "), 1);
    battito();
    EXPECT_EQ(quante("🚫 "), 2);
}

TEST_F(SenderEngineTest, AcknowledgementsFromOutsideTheAnnouncedAddressesConfirmNothing) {
    prova::Ricevitore ricevitore("127.0.0.2");
    avvia();
    dentro().riceviTrovati(candidati(2), true);
    gira();
    ASSERT_TRUE(ricevitore.battito());
    const auto verso = *ricevitore.mittente();
    prova::confermaDa("127.0.0.9", verso);
    prova::confermaDa("127.0.0.1", verso);
    ASSERT_TRUE(aspetta([&] { return sender->provenienzeRifiutate() >= 2; }));
    avanza(3);
    EXPECT_EQ(sender->totalAcksReceived(), 0);
    EXPECT_EQ(quante("✓ Connessione confermata"), 0);
    EXPECT_EQ(schermo->quante("avvia"), 0);

    // Another address of the same receiver's announcement counts.
    prova::confermaDa("127.0.0.3", verso);
    ASSERT_TRUE(aspetta([&] { return sender->totalAcksReceived() > 0; }));
    avanza(0.1); // the next check, before the 4 s failover
    avanza(0.9);
    EXPECT_EQ(quante("✓ Connessione confermata su thunderbolt:127.0.0.2 — scarto 1 candidati"), 1);
}

TEST_F(SenderEngineTest, BrowseTimeOutFallsBackToTheConfiguredAddressOnlyWhenUsable) {
    struct Caso {
        const char* nome;
        const char* destinazione; // none: unset
        const char* permessoWiFi;
        std::string riga;
        bool candidato;
    };
    const std::vector<Caso> casi{
        {"usable", "169.254.77.9", "1",
         "📡 Bonjour timeout → fallback IP 169.254.77.9 (kind=thunderbolt, permesso e attivo)", true},
        {"kindNotAllowed", "10.9.8.7", "0",
         "⚠️ Bonjour timeout — fallback IP 10.9.8.7 NON usabile: tipo connessione (wifi) non permesso dalle preferenze",
         false},
        {"noInterfaceOfTheKind", "10.9.8.7", "1",
         "⚠️ Bonjour timeout — fallback IP 10.9.8.7 NON usabile: nessuna interfaccia locale attiva per il tipo wifi",
         false},
        {"unset", nullptr, "1",
         "⚠️ Bonjour timeout — nessun Receiver trovato e ORVANTO_DEST_IP non è settato (no fallback)", false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        if (caso.destinazione) ::setenv("ORVANTO_DEST_IP", caso.destinazione, 1);
        else ::unsetenv("ORVANTO_DEST_IP");
        ::setenv("ORVANTO_ALLOW_WIFI", caso.permessoWiFi, 1);
        avvia();
        voltaPagina();
        // Nothing is announced: the browse ends at 60 s.
        avanza(59.9);
        EXPECT_EQ(quante("Bonjour timeout"), 0);
        avanza(0.1);
        EXPECT_EQ(quante(caso.riga), 1);
        if (caso.candidato) {
            EXPECT_EQ(quante("🔌 Provo candidato thunderbolt:169.254.77.9 (rimangono 0"), 1);
            EXPECT_EQ(passi().testo(0), L10n::format("senderengine.step.discovery.fallback_env_ip", {caso.destinazione}));
            EXPECT_NE(passi().stato(0), Passo::failed);
        } else {
            EXPECT_EQ(quante("🔌 Provo candidato"), 0);
            EXPECT_EQ(passi().stato(0), Passo::failed);
            EXPECT_THAT(passi().testo(0), ::testing::AnyOf(::testing::HasSubstr(codice(ErrorCode::receiverNotFound)),
                                                           ::testing::HasSubstr(codice(ErrorCode::receiverAnnunciatoMaAssente))));
        }
        motore->stop();
        motore.reset();
        sender.reset();
    }
}

TEST_F(SenderEngineTest, InAPairedSessionTheSenderTriesExactlyTheLinksRouteFromItsLocalAddress) {
    motoreSchermo.percorso = Percorso{"169.254.77.1", "thunderbolt0", "Thunderbolt", TipoCollegamento::thunderbolt, "127.0.0.3"};
    avvia();
    dentro().riceviTrovati(candidati(4), true);
    gira();
    EXPECT_EQ(quante("🧭 Strada verificata dal canale di controllo: Thunderbolt 169.254.77.1 → 127.0.0.3"), 1);
    EXPECT_EQ(quante("🔌 Provo candidato thunderbolt:127.0.0.3 (rimangono 0"), 1);
    EXPECT_EQ(quante("🔌 Bind socket UDP src=169.254.77.1 (thunderbolt) → dst=127.0.0.3"), 1);
    EXPECT_TRUE(dentro().pendingCandidates().empty());
    EXPECT_THAT(motoreSchermo.strade, ::testing::ElementsAre("Thunderbolt"));

    // The link's peer stays silent: the session waits on it and gives up
    // there, never trying the announcement's other addresses.
    avanza(16);
    EXPECT_EQ(quante("] Nessun ACK da thunderbolt:127.0.0.3 dopo 16s — nessun altro candidato"), 1);
    EXPECT_EQ(quante("🔌 Provo candidato"), 1);
}

TEST_F(SenderEngineTest, InAPairedSessionDiscoveryPassesOverAReceiverWithoutTheLinksAddress) {
    const auto annuncio = [](const std::string& ip) {
        TxtRecord record;
        record.items.push_back({"tb_ip", TxtRecord::Bytes(ip.begin(), ip.end())});
        return record;
    };
    motoreSchermo.percorso = Percorso{"169.254.77.1", "thunderbolt0", "Thunderbolt",
                                      TipoCollegamento::thunderbolt, "169.254.77.9"};
    const auto impostore = directory.publish(std::string(BonjourBrowser::defaultServiceType), "Impostore",
                                             5000, annuncio("169.254.77.8"), {});
    avvia();
    ASSERT_TRUE(main.runUntil([&] { return quante("⏭ 'Impostore' non annuncia 169.254.77.9") == 1; }, 5s));
    EXPECT_EQ(quante("🎯 "), 0);
    const auto vero = directory.publish(std::string(BonjourBrowser::defaultServiceType), "Vero", 5000,
                                        annuncio("169.254.77.9"), {});
    ASSERT_TRUE(main.runUntil([&] { return quante("🔌 Provo candidato") == 1; }, 5s));
    EXPECT_EQ(quante("🔌 Provo candidato thunderbolt:169.254.77.9 (rimangono 0"), 1);
}

TEST_F(SenderEngineTest, InAPairedSessionALinkTheAnnouncementDoesNotCarryIsNoRoute) {
    motoreSchermo.percorso =
        Percorso{"169.254.77.1", "thunderbolt0", "Thunderbolt", TipoCollegamento::thunderbolt, "127.0.0.9"};
    avvia();
    dentro().riceviTrovati(candidati(4), true);
    gira();
    EXPECT_EQ(quante("🔌 Provo candidato"), 0);
    EXPECT_EQ(quante("❌ Tutti i candidati esauriti, nessuno raggiungibile via auto-failover"), 1);
    EXPECT_EQ(passi().stato(1), Passo::failed);
}

TEST_F(SenderEngineTest, NoCandidatesExhaustsAtOnce) {
    avvia();
    dentro().riceviTrovati({}, std::nullopt);
    gira();
    EXPECT_EQ(quante("🎯 Bonjour ha trovato 0 candidato/i: []"), 1);
    EXPECT_EQ(quante("❌ Tutti i candidati esauriti, nessuno raggiungibile via auto-failover"), 1);
    EXPECT_EQ(passi().stato(1), Passo::failed);
    EXPECT_THAT(passi().testo(1), ::testing::HasSubstr(codice(ErrorCode::receiverAnnunciatoMaAssente)));
}

TEST_F(SenderEngineTest, AnUnopenableSenderFailsOverAtOnceThenRetriesDiscovery) {
    // The Thunderbolt address is this machine's, but its link is not: the
    // socket binds and then cannot be tied to the link, so every open fails.
    InterfaceFixture cavo;
    cavo.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
    cavo.address("thunderbolt0", "127.0.0.1");
    info.emplace(cavo.info());
    avvia();
    voltaPagina();
    dentro().riceviTrovati({{"127.0.0.2", NetworkInterfaceKind::thunderbolt, 5000},
                           {"127.0.0.3", NetworkInterfaceKind::thunderbolt, 5000},
                           {"127.0.0.4", NetworkInterfaceKind::thunderbolt, 5000}},
                          true);
    gira();
    EXPECT_EQ(quante("❌ UDPSender start FAILED per thunderbolt:127.0.0.2: "), 1);
    EXPECT_EQ(quante("   → failover immediato al prossimo candidato (2 rimangono)"), 1);
    EXPECT_EQ(quante("   → failover immediato al prossimo candidato (1 rimangono)"), 1);
    EXPECT_EQ(quante("   (nessun altro candidato — interfaccia per thunderbolt inattiva o IP cambiato — retry discovery)"),
              1);
    EXPECT_EQ(dentro().reconnectAttempt(), 1);
    EXPECT_EQ(quante("🔄 Discovery retry #1 tra 2s..."), 1);
    EXPECT_FALSE(motore->pipelineStarted());
}

TEST_F(SenderEngineTest, ThePacketSizeOfTheOutgoingInterfaceIsReportedNeverStopping) {
    struct Caso {
        const char* nome;
        std::optional<int> mtu;
        bool tunnel;
        std::vector<std::string> righe;
    };
    const std::string codiceLimite = codice(ErrorCode::reteLimitePacchetti);
    const std::vector<Caso> casi{
        {"enough", 1500, false, {"✅ Limite pacchetti eth0: 1500 byte (ci servono 1472) — sufficiente"}},
        {"smallWithATunnel", 1400, true,
         {"⚠️ [" + codiceLimite + "] eth0 accetta pacchetti fino a 1400 byte ma i nostri ne occupano 1472 · tunnel attivi: "
                                  "tun3 — probabile VPN o filtro di rete",
          "   → I battiti passeranno comunque (40 byte): se l'immagine non compare, la causa è questa."}},
        {"smallWithoutTunnels", 1400, false,
         {"⚠️ [" + codiceLimite + "] eth0 accetta pacchetti fino a 1400 byte ma i nostri ne occupano 1472 · nessun "
                                  "tunnel rilevato"}},
        {"unreadable", std::nullopt, false, {"ℹ️  Limite pacchetti di eth0 non leggibile"}},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.nome);
        InterfaceFixture cavo;
        cavo.link(InterfaceFixture::hardware("eth0", "e1000e"));
        cavo.address("eth0", "10.20.0.1");
        if (caso.mtu) cavo.mtu("eth0", *caso.mtu);
        if (caso.tunnel) {
            cavo.link(InterfaceFixture::software("tun3", 65534, 0x0001));
            cavo.address("tun3", "10.99.0.2");
        }
        info.emplace(cavo.info());
        RiepilogoSessione::condiviso().azzera();
        avvia();
        voltaPagina();
        dentro().riceviTrovati({{"127.0.0.2", NetworkInterfaceKind::ethernet, 5000}}, true);
        gira();
        for (const auto& riga : caso.righe) EXPECT_EQ(quante(riga), 1) << riga;
        EXPECT_TRUE(motore->pipelineStarted());
        motore->stop();
        motore.reset();
        sender.reset();
    }
}

// ---------------------------------------------------------------- tear-downs

TEST_F(SenderEngineTest, StopBeforeStartAndTwiceIsSafe) {
    crea();
    motore->stop();
    motore->stop();
    EXPECT_EQ(quante("Stopping Sender engine…"), 2);
    EXPECT_EQ(barra->tolta, 2);
    avvia();
    motore->stop();
    motore->stop();
    gira();
    EXPECT_EQ(dentro().passi(), nullptr);
    EXPECT_EQ(dentro().launchWindow(), nullptr);
    EXPECT_EQ(elenco, 0);
}

TEST_F(SenderEngineTest, SessionEndWithoutASessionAsksForTheListOnce) {
    crea();
    dentro().fineSessione();
    dentro().fineSessione();
    gira();
    EXPECT_EQ(quante("🛑 Fine della sessione — chiudo la pipeline completa e torno all'elenco dei dispositivi"), 2);
    EXPECT_EQ(elenco, 1);
}

TEST_F(SenderEngineTest, UserCommandsEndTheSessionAndGiveUpTheReturn) {
    avvia();
    barra->disconnectHandler();
    finestra->onDisconnectRequested();
    passi().suEsci();
    gira();
    EXPECT_EQ(quante("👆 Disconnetti richiesto dalla barra dei menu"), 1);
    EXPECT_EQ(quante("👆 Disconnessione richiesta da un avviso dei preset"), 1);
    EXPECT_EQ(quante("👆 Finestra della sessione chiusa → torno all'elenco dei dispositivi"), 1);
    EXPECT_THAT(motoreSchermo.annullati,
                ::testing::ElementsAre("«Disconnetti» nella barra dei menu", "«Disconnetti» in un avviso dei preset",
                                       "la X della finestrella della sessione"));
    EXPECT_EQ(quante("🛑 Fine della sessione"), 3);
    EXPECT_EQ(elenco, 1);
}

TEST_F(SenderEngineTest, ADisplayStillBeingCreatedIsLeftToItsCreator) {
    // The session's own screen, whose creation off the main queue waits until the test runs it.
    ::setenv("ORVANTO_ATTESA_MODI", "0", 1);
    auto host = std::make_shared<FakeVirtualDisplayHost>(clock);
    display = VirtualDisplay::make(host, clock, &main);
    std::function<void()> creazione;
    auto a = ambiente();
    a.creaSchermo = [&](SchermoDellaSessione::Motore& m) {
        SessioneMittente::Opzioni o;
        o.displays = std::make_shared<FakeDisplays>();
        o.login = std::make_shared<FakeLoginSession>();
        o.dichiarazioni = [] { return SceltaSchermo::Dichiarazioni{}; };
        o.fuoriDalMain = [&](std::function<void()> lavoro) {
            creazione = std::move(lavoro);
            return true;
        };
        return std::make_unique<SessioneMittente>(m, o);
    };
    motore = std::make_shared<SenderEngine>(a);
    motore->avvioAutomatico();
    gira();
    prova::Ricevitore ricevitore("127.0.0.2");
    dentro().riceviTrovati(candidati(1), true);
    gira();
    ASSERT_TRUE(ricevitore.battito());
    ricevitore.conferma();
    ASSERT_TRUE(aspetta([&] { return sender->totalAcksReceived() > 0; }));
    for (int i = 0; i < 30 && !creazione; ++i) avanza(0.1);
    ASSERT_TRUE(creazione);
    ASSERT_TRUE(dentro().schermo().creazioneInCorso());

    dentro().fineSessione();
    gira();
    EXPECT_EQ(quante("⏳ Lo schermo si sta ancora creando: lo toglie l'avvio appena la creazione finisce (fine della sessione)"),
              1);
    EXPECT_TRUE(host->live().empty());

    // The creation goes on off the main queue; its end takes the display away again.
    std::async(std::launch::async, creazione).get();
    ASSERT_EQ(host->live().size(), 1u);
    gira();
    EXPECT_EQ(quante("↩️ Schermo creato, ma la sessione è già finita: lo tolgo"), 1);
    EXPECT_FALSE(display->isActive());
    EXPECT_TRUE(host->live().empty());
    EXPECT_EQ(motore->displayIDAttivo(), std::nullopt);
}

TEST_F(SenderEngineTest, SessionEndAndStopClearTheH264Override) {
    avvia();
    dentro().riceviTrovati(candidati(1), false);
    gira();
    EXPECT_EQ(quante("🎥 Il Receiver non decodifica l'HEVC in hardware → questa sessione userà H.264 (max 4K)"), 1);
    ASSERT_EQ(SenderConfig::codecDiSessione.load(), Codec(Codec::h264));
    dentro().fineSessione();
    EXPECT_EQ(SenderConfig::codecDiSessione.load(), std::nullopt);
    EXPECT_EQ(quante("🎥 Override codec di sessione azzerato"), 1);

    dentro().riceviTrovati(candidati(1), false);
    gira();
    ASSERT_EQ(SenderConfig::codecDiSessione.load(), Codec(Codec::h264));
    motore->stop();
    EXPECT_EQ(SenderConfig::codecDiSessione.load(), std::nullopt);
    EXPECT_EQ(quante("🎥 Override codec di sessione azzerato"), 2);
}

TEST_F(SenderEngineTest, CaptureFailureStopsSendingButKeepsTheRole) {
    prova::Ricevitore ricevitore("127.0.0.2");
    avvia();
    dentro().riceviTrovati(candidati(1), true);
    gira();
    avanza(1.6);
    ASSERT_TRUE(ricevitore.battito());
    dentro().interrompiTrasmissione();
    gira();
    EXPECT_EQ(quante("🧹 Fallimento cattura → interrompo la trasmissione (niente sessione fantasma)"), 1);
    EXPECT_FALSE(motore->pipelineStarted());
    EXPECT_EQ(motoreSchermo.fallite, std::vector<std::string>{"la cattura si è fermata"}) << "the screen is freed";
    ricevitore.leggi(200ms); // what was already on its way
    avanza(3);
    EXPECT_EQ(ricevitore.leggi(500ms), 0);
    EXPECT_NE(dentro().passi(), nullptr);
    EXPECT_FALSE(passi().chiusa());
    EXPECT_EQ(elenco, 0);
    EXPECT_EQ(schermo->quante("ferma 2"), 1);
}

TEST_F(SenderEngineTest, LostDisplayAlertComesSevenTenthsAfterTheSessionEndOnce) {
    avvia();
    comeIlDelegato();
    dentro().schermoPerso();
    gira();
    EXPECT_EQ(quante("⚠️ VirtualDisplay perso e non recuperabile — tear-down pipeline"), 1);
    EXPECT_EQ(quante("🛑 Fine della sessione"), 1);
    const auto fine = clock.now();
    avanza(0.6);
    EXPECT_TRUE(avvisi.empty());
    EXPECT_EQ(elenco, 1);
    EXPECT_FALSE(motore) << "the role went back to the list and the engine was released";
    avanza(0.1);
    ASSERT_THAT(avvisi, ::testing::ElementsAre(L10n::text("senderengine.alert.virtual_display_lost.title")));
    EXPECT_EQ(istantiAvvisi.front() - fine, 700ms);
    avanza(3);
    EXPECT_EQ(avvisi.size(), 1u);
}

TEST_F(SenderEngineTest, ACaptureStoppedFromOutsideEndsOnlyARunningPipeline) {
    avvia();
    dentro().catturaFermataDalSistema();
    gira();
    EXPECT_EQ(quante("ℹ️ Cattura X11 fermata dall'esterno ma pipeline NON attiva — ignoro"), 1);
    EXPECT_EQ(quante("🛑 "), 0);
    dentro().riceviTrovati(candidati(1), true);
    gira();
    ASSERT_TRUE(motore->pipelineStarted());
    dentro().catturaFermataDalSistema();
    gira();
    EXPECT_EQ(quante("⚠️ Cattura X11 fermata dal sistema (server X o schermo spariti) → tear-down pipeline"), 1);
    EXPECT_EQ(quante("🛑 Fine della sessione"), 1);
}

TEST_F(SenderEngineTest, MainMenuAndTrayActionsReachTheirWindows) {
    std::vector<std::string> aperte;
    auto a = ambiente();
    a.mostraAbout = [&] { aperte.push_back("about"); };
    a.mostraDiagnostica = [&] { aperte.push_back("diagnostica"); };
    a.mostraGuida = [&] { aperte.push_back("guida"); };
    std::vector<int> menu;
    a.installaMenuApp = [&](std::function<void()> disconnetti) { menu.push_back(disconnetti ? 1 : 0); };
    motore = std::make_shared<SenderEngine>(std::move(a));
    int selettore = 0;
    motore->onShowRolePickerRequested = [&] { ++selettore; };
    motore->start();
    EXPECT_THAT(menu, ::testing::ElementsAre(0)); // no disconnect entry
    EXPECT_EQ(quante("📋 Main menu installato (quello dell'app aperta, con Modifica)"), 1);
    motore->mainMenuAboutClicked();
    motore->mainMenuDiagnosticsClicked();
    motore->mainMenuTutorialClicked();
    EXPECT_THAT(aperte, ::testing::ElementsAre("about", "diagnostica", "guida"));
    EXPECT_EQ(quante("👆 Diagnostica richiesta da main menu"), 1);
    EXPECT_EQ(quante("👆 Guida iniziale richiesta da main menu"), 1);
    barra->openSettingsHandler();
    EXPECT_EQ(quante("👆 Impostazioni dalla barra dei menu → Role Picker (la sessione resta aperta)"), 1);
    EXPECT_EQ(selettore, 1);
    EXPECT_EQ(quante("🛑 "), 0); // the session goes on
}

TEST_F(SenderEngineTest, RecreatedDisplayWithoutAPipelineOnlyLogs) {
    avvia();
    dentro().schermoRicreato(42);
    gira();
    EXPECT_EQ(quante("☀️ VirtualDisplay ricreato dopo wake (nuovo displayID=42) — restart pipeline"), 1);
    EXPECT_EQ(quante("🛑 "), 0);
}

// On the steady clock, with a receiver that acknowledges every 0.8 s from a
// thread of its own, as a receiver engine does.
TEST(SenderEngineLoopbackTest, ConfirmsStreamsHeartbeatsAndEndsWhenTheReceiverFallsSilent) {
    ImpostazioniProvvisorie::pulisci(VARIABILI, CHIAVI);
    InterfaceFixture rete;
    rete.link(InterfaceFixture::hardware("thunderbolt0", "thunderbolt-net"));
    rete.address("thunderbolt0", "169.254.77.1");
    const InterfaceInfo info = rete.info();
    MainQueue main;
    InProcessDirectory directory{main};
    CapturedLog log;
    prova::MotoreSchermoRegistrato motoreSchermo;
    prova::SchermoRegistrato* schermo = nullptr;
    prova::BarraRegistrata* barra = nullptr;
    std::shared_ptr<UDPSender> sender;

    SenderEngine::Ambiente a;
    a.mainQueue = &main;
    a.interfacce = &info;
    a.schermo = &motoreSchermo;
    a.creaSender = [&] { return sender = UDPSender::create({&Clock::steady(), &main, {}, &info}); };
    a.creaBrowser = [&] { return std::make_unique<BonjourBrowser>(directory, main); };
    a.creaCapture = [] { return std::shared_ptr<ScreenCapture>(); };
    a.creaVirtualDisplay = [] { return std::shared_ptr<VirtualDisplay>(); };
    a.creaSchermo = [&](SchermoDellaSessione::Motore&) {
        auto s = std::make_unique<prova::SchermoRegistrato>();
        schermo = s.get();
        return s;
    };
    a.creaBarra = [&] {
        auto b = std::make_unique<prova::BarraRegistrata>();
        barra = b.get();
        return b;
    };
    a.creaFinestra = [] { return std::make_unique<prova::FinestraRegistrata>(); };
    auto motore = std::make_shared<SenderEngine>(std::move(a));
    int elenco = 0;
    motore->onChangeModeRequested = [&] { ++elenco; };

    prova::Ricevitore ricevitore("127.0.0.6");
    std::atomic<bool> conferma{true};
    std::atomic<bool> fine{false};
    std::atomic<int> battiti{0};
    std::thread lato([&] {
        while (!fine) {
            battiti += ricevitore.leggi(800ms);
            if (conferma) ricevitore.conferma(0);
        }
    });
    auto righe = [&](const std::string& testo) {
        int n = 0;
        for (const auto& r : log.lines()) n += r.find(testo) != std::string::npos;
        return n;
    };

    motore->avvioAutomatico();
    prova::SenderEngineProva(*motore).riceviTrovati({{"127.0.0.6", NetworkInterfaceKind::thunderbolt, 5000},
                           {"127.0.0.7", NetworkInterfaceKind::ethernet, 5000}},
                          true);
    EXPECT_TRUE(main.runUntil([&] { return righe("✓ Connessione confermata su thunderbolt:127.0.0.6 — scarto 1") == 1; }, 10s));
    const int primaDellaFinestra = battiti;
    const auto inizio = std::chrono::steady_clock::now();
    main.runUntil([] { return false; }, 4s);
    const double trascorsi = std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
    const int nellaFinestra = battiti - primaDellaFinestra;
    EXPECT_NEAR(nellaFinestra, trascorsi / 0.8, 1.5) << nellaFinestra << " heartbeats in " << trascorsi << " s";
    EXPECT_EQ(schermo->quante("avvia 127.0.0.6 "), 1);
    ASSERT_FALSE(barra->testi.empty());
    EXPECT_THAT(barra->testi.back(), ::testing::StartsWith("✓ 127.0.0.6 "));
    EXPECT_THAT(barra->testi.back(), ::testing::EndsWith("loss 0.0%"));
    EXPECT_EQ(elenco, 0);

    conferma = false;
    EXPECT_TRUE(main.runUntil([&] { return elenco == 1; }, 10s));
    EXPECT_EQ(righe("⚠️ [" + codice(ErrorCode::avvisoConnessionePersa) + "] Connessione persa"), 1);
    EXPECT_EQ(righe("🛑 Fine della sessione"), 1);
    fine = true;
    lato.join();
    motore->stop();
    motore.reset();
    sender.reset();
}

} // namespace
} // namespace orvanto
