#include "sender/pipeline/AmmissioneFotogrammi.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Ns = std::chrono::nanoseconds;

class AmmissioneFotogrammiTest : public ::testing::Test {
protected:
    void SetUp() override {
        isolateSettings();
        ::setenv("ORVANTO_ATTESA_AVVIO", "0", 1);
        AmmissioneFotogrammi::Dipendenze d;
        d.codaCattura = &cattura;
        d.pipelineAvviata = [this] { return avviata.load(); };
        d.correzioneDerivaRecente = [this] { return deriva.load(); };
        d.istanteUltimoMovimento = [this]() -> std::optional<double> {
            if (!tracker) return std::nullopt;
            return movimento;
        };
        d.consegna = [this](const SampleBuffer& frame) {
            std::lock_guard lock(mutex);
            consegnati.push_back({frame.presentationTime, oraMs()});
        };
        d.rapporto = [this] {
            ++rapporti;
            ammissione->segnaRapporto(ammissione->adesso());
        };
        d.registra = [](std::string_view testo) { Log::line("SenderEngine", testo); };
        d.chiediFotogramma = [this] { ++richieste; };
        ammissione = AmmissioneFotogrammi::create(d, 30);
    }
    void TearDown() override {
        cattura.sync([this] { ammissione.reset(); });
        ::unsetenv("ORVANTO_ATTESA_AVVIO");
    }

    double oraMs() const { return std::chrono::duration<double, std::milli>(clock.now() - inizio).count(); }
    Ns ptsAlle(double ms) const {
        return std::chrono::duration_cast<Ns>(inizio.time_since_epoch()) + Ns(static_cast<std::int64_t>(ms * 1e6));
    }
    // Moves the clock to `ms` after the start and delivers a frame presented then.
    void alle(double ms, bool conPts = true) {
        const auto bersaglio = inizio + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double, std::milli>(ms));
        if (bersaglio > clock.now()) clock.advance(bersaglio - clock.now());
        std::optional<Ns> pts;
        if (conPts) pts = ptsAlle(ms);
        cattura.sync([&] { ammissione->ammetti(SampleBuffer{nullptr, pts, std::nullopt}); });
    }
    void avanza(Clock::Duration per) { clock.advance(per); }
    // Moves the clock to `ms` after the start and lets due timers run.
    void finoA(double ms) {
        clock.advance(inizio + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double, std::milli>(ms)) -
                      clock.now());
        cattura.sync([] {});
    }
    template <class F> auto suCattura(F f) { return cattura.sync(f); }
    std::size_t quanti() {
        std::lock_guard lock(mutex);
        return consegnati.size();
    }
    std::vector<std::string> righeCon(std::string_view testo) const {
        std::vector<std::string> trovate;
        for (const auto& riga : log.lines())
            if (riga.find(testo) != std::string::npos) trovate.push_back(riga);
        return trovate;
    }

    struct Consegna {
        std::optional<Ns> pts;
        double alleMs;
    };

    CapturedLog log;
    ManualClock clock{Clock::TimePoint{} + 1000s};
    const Clock::TimePoint inizio = clock.now();
    DispatchQueue cattura{"orvanto.capture", clock};
    std::atomic<bool> avviata{true};
    std::atomic<bool> deriva{false};
    bool tracker = false;
    double movimento = 0;
    std::atomic<int> rapporti{0};
    std::atomic<int> richieste{0};
    std::mutex mutex;
    std::vector<Consegna> consegnati;
    std::shared_ptr<AmmissioneFotogrammi> ammissione;
};

TEST_F(AmmissioneFotogrammiTest, SessantaHzATrentaFotogrammiAlternaAccettatiEMessiDaParte) {
    // The last one stays set aside: nothing after it.
    for (int i = 0; i < 20; ++i) alle(i * 1000.0 / 60);
    auto m = suCattura([this] { return ammissione->misure(); });
    EXPECT_EQ(m.accettatiDalLimite, 10);
    EXPECT_EQ(m.scartatiDalLimite, 10);
    EXPECT_EQ(m.trattenutiRilasciati, 0) << "each set-aside frame was superseded before its timer";
    ASSERT_EQ(quanti(), 10u);
    for (std::size_t i = 0; i < consegnati.size(); ++i) EXPECT_EQ(consegnati[i].pts, ptsAlle(i * 2 * 1000.0 / 60));
}

TEST_F(AmmissioneFotogrammiTest, UnaRaffichaCheFinisceInAnticipoRilasciaLUltimoUnPeriodoDopo) {
    alle(0);
    alle(10); // early: set aside
    EXPECT_TRUE(suCattura([this] { return ammissione->haTrattenuto(); }));
    avanza(33ms);
    EXPECT_EQ(quanti(), 1u) << "not before one period";
    avanza(1ms);
    ASSERT_EQ(quanti(), 2u);
    EXPECT_EQ(consegnati[1].pts, ptsAlle(10));
    EXPECT_NEAR(consegnati[1].alleMs, 10 + 1000.0 / 30, 1.0);
    EXPECT_EQ(suCattura([this] { return ammissione->nextFrameDeadline(); }),
              ptsAlle(10) + AmmissioneFotogrammi::periodoPer(30));
    EXPECT_EQ(suCattura([this] { return ammissione->misure().trattenutiRilasciati; }), 1);
}

TEST_F(AmmissioneFotogrammiTest, IlRilascioAspettaAlmenoOttoMillisecondi) {
    suCattura([this] { ammissione->impostaFotogrammi(240); });
    alle(0);
    alle(1);
    avanza(7ms);
    EXPECT_EQ(quanti(), 1u);
    avanza(1ms);
    EXPECT_EQ(quanti(), 2u);
}

TEST_F(AmmissioneFotogrammiTest, PresentazioniFuoriPassoRiallineanoLaScadenza) {
    const Ns periodo = AmmissioneFotogrammi::periodoPer(30);
    struct Caso {
        const char* nome;
        double secondo; // pts of the second frame; the first is at 1000 ms, its deadline 33.3 ms later
    } casi[] = {
        {"more than a period before the deadline", 1000 - 40},
        {"after a long pause", 1000 + 500},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        suCattura([this] { ammissione->impostaFotogrammi(30); });
        const std::size_t prima = quanti();
        for (double pts : {1000.0, caso.secondo})
            cattura.sync([&] { ammissione->ammetti(SampleBuffer{nullptr, ptsAlle(pts), std::nullopt}); });
        EXPECT_EQ(quanti(), prima + 2);
        EXPECT_EQ(suCattura([this] { return ammissione->nextFrameDeadline(); }), ptsAlle(caso.secondo) + periodo);
    }
}

TEST_F(AmmissioneFotogrammiTest, SenzaPresentazioneAccettaELasciaLaScadenza) {
    alle(0);
    const auto scadenza = suCattura([this] { return ammissione->nextFrameDeadline(); });
    alle(5, false);
    EXPECT_EQ(quanti(), 2u);
    EXPECT_EQ(suCattura([this] { return ammissione->nextFrameDeadline(); }), scadenza);
}

TEST_F(AmmissioneFotogrammiTest, PipelineFermaIgnoraSenzaContare) {
    avviata = false;
    alle(0);
    alle(40);
    EXPECT_EQ(quanti(), 0u);
    auto m = suCattura([this] { return ammissione->misure(); });
    EXPECT_EQ(m.accettatiDalLimite + m.scartatiDalLimite, 0);
    EXPECT_EQ(suCattura([this] { return ammissione->trattenutiPerStabilita(); }), 0);
}

TEST_F(AmmissioneFotogrammiTest, AttesaDAvvioTrattieneEPoiDiceQuanti) {
    ::unsetenv("ORVANTO_ATTESA_AVVIO");
    int trattenuti = 0;
    double t = 0;
    for (; t < 2500; t += 100, ++trattenuti) alle(t);
    EXPECT_EQ(quanti(), 0u);
    EXPECT_TRUE(righeCon("schermo assestato").empty());
    alle(t);
    EXPECT_EQ(quanti(), 1u);
    auto righe = righeCon("🖼 schermo assestato: ");
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_NE(righe[0].find("assestato: " + std::to_string(trattenuti) +
                            " fotogrammi non spediti per non far lampeggiare l'altro Mac"),
              std::string::npos);
    // A new session waits again.
    suCattura([this] { ammissione->azzeraAssestamento(); });
    alle(t + 100);
    EXPECT_EQ(quanti(), 1u);
}

// A still screen sends nothing after the frames held at the start: without a
// request the receiver would never get a picture.
TEST_F(AmmissioneFotogrammiTest, UnoSchermoFermoRiceveUnaRichiestaAllaFineDiOgniAttesa) {
    ::unsetenv("ORVANTO_ATTESA_AVVIO");
    alle(0);
    alle(300);
    finoA(2499);
    EXPECT_EQ(richieste, 0);
    finoA(2500);
    EXPECT_EQ(richieste, 1) << "at the end of the start wait";
    finoA(4000);
    EXPECT_EQ(richieste, 1) << "once";
    alle(4000);
    EXPECT_EQ(quanti(), 1u) << "the picture asked for goes out";

    deriva = true;
    alle(4100);
    alle(4200); // a later held frame moves the request on
    finoA(4499);
    EXPECT_EQ(richieste, 1);
    finoA(4500);
    EXPECT_EQ(richieste, 2) << "a quiet period after the last held frame";
}

TEST_F(AmmissioneFotogrammiTest, UnaRichiestaDiUnaPipelineFermaONuovaNonParte) {
    ::unsetenv("ORVANTO_ATTESA_AVVIO");
    alle(0);
    avviata = false;
    finoA(3000);
    EXPECT_EQ(richieste, 0) << "the pipeline stopped meanwhile";

    avviata = true;
    suCattura([this] { ammissione->azzeraAssestamento(); });
    alle(3000);
    suCattura([this] { ammissione->azzeraAssestamento(); }); // a new session before the wait ends
    finoA(6000);
    EXPECT_EQ(richieste, 0);
}

TEST_F(AmmissioneFotogrammiTest, AttesaDAvvioAZeroSpedisceIlPrimo) {
    alle(0);
    EXPECT_EQ(quanti(), 1u);
    EXPECT_TRUE(righeCon("schermo assestato").empty());
}

TEST_F(AmmissioneFotogrammiTest, UnaDerivaTrattieneAlPiuUnSecondoEMezzoPoiScorre) {
    alle(0);
    deriva = true;
    alle(100); // the episode starts
    alle(1000);
    EXPECT_EQ(quanti(), 1u);
    alle(1600); // 1.5 s past the start of the episode
    EXPECT_EQ(quanti(), 2u);
    EXPECT_EQ(righeCon("⚠️ schermo non assestato dopo 1.5s — riprendo a trasmettere comunque").size(), 1u);
    alle(1700);
    EXPECT_EQ(quanti(), 3u);
    deriva = false;
    alle(1800); // the ceiling was reached: no quiet period
    EXPECT_EQ(quanti(), 4u);
    EXPECT_EQ(righeCon("🖼 schermo assestato: 2 fotogrammi").size(), 1u);
}

TEST_F(AmmissioneFotogrammiTest, DopoUnaDerivaBreveAspettaTreDecimiDiQuiete) {
    alle(0);
    deriva = true;
    alle(100);
    deriva = false;
    alle(200); // the end is seen: quiet from here
    alle(400);
    EXPECT_EQ(quanti(), 1u);
    alle(500);
    EXPECT_EQ(quanti(), 2u);
    EXPECT_EQ(righeCon("🖼 schermo assestato: 3 fotogrammi").size(), 1u);
}

TEST_F(AmmissioneFotogrammiTest, BuchiInUscitaDiventanoRiallineamentiSoloIlSecondoSiScrive) {
    tracker = true;
    movimento = std::chrono::duration<double>((inizio - 1s).time_since_epoch()).count();
    alle(0);
    alle(300);
    EXPECT_TRUE(righeCon("riallineamento tardivo").empty());
    alle(900);
    auto r = suCattura([this] { return ammissione->misure().riallineamenti; });
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].buco, 300, 0.01);
    EXPECT_NEAR(r[1].buco, 600, 0.01);
    EXPECT_NEAR(r[1].fermoDa, 1900, 0.01);
    EXPECT_NEAR(r[1].eta, 0, 0.01);
    auto righe = righeCon("🔇 riallineamento tardivo: ");
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_NE(righe[0].find("600 ms senza fotogrammi · la mano era ferma da 1900 ms · il fotogramma era vecchio di 0 ms"),
              std::string::npos);
}

// A still desktop that changes every half second or so: each change ends a
// gap and is counted, but the line is said once per spell of stillness,
// which frames flowing again, or a new session, end.
TEST_F(AmmissioneFotogrammiTest, IlRiallineamentoTardivoSiScriveUnaVoltaPerOgniPausa) {
    tracker = true;
    movimento = std::chrono::duration<double>((inizio - 1s).time_since_epoch()).count();
    alle(0);
    for (double ms : {550, 1100, 1650, 2200}) alle(ms);
    EXPECT_EQ(suCattura([this] { return ammissione->misure().riallineamenti.size(); }), 4u);
    auto righe = righeCon("🔇 riallineamento tardivo: ");
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_NE(righe[0].find("550 ms senza fotogrammi"), std::string::npos);

    alle(2233);
    alle(2266);
    alle(2900);
    righe = righeCon("🔇 riallineamento tardivo: ");
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_NE(righe[1].find("634 ms senza fotogrammi"), std::string::npos);
    alle(3500);
    EXPECT_EQ(righeCon("🔇 riallineamento tardivo: ").size(), 2u);

    suCattura([this] { ammissione->azzeraAssestamento(); });
    alle(4100);
    righe = righeCon("🔇 riallineamento tardivo: ");
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_NE(righe[2].find("600 ms senza fotogrammi"), std::string::npos);
}

TEST_F(AmmissioneFotogrammiTest, SenzaPuntatoreNessunRiallineamento) {
    alle(0);
    alle(700);
    EXPECT_TRUE(suCattura([this] { return ammissione->misure().riallineamenti.empty(); }));
    EXPECT_EQ(suCattura([this] { return ammissione->misure().intervalliUscita.size(); }), 1u);
}

TEST_F(AmmissioneFotogrammiTest, IlRapportoArrivaColPrimoAccettatoEPoiOgniCinqueSecondi) {
    alle(0);
    EXPECT_EQ(rapporti, 1);
    alle(4000);
    EXPECT_EQ(rapporti, 1);
    alle(5000);
    EXPECT_EQ(rapporti, 2);
}

} // namespace
} // namespace orvanto
