#include "diagnostics/RiepilogoSessione.hpp"

#include "diagnostics/InfoMac.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include <thread>
#include <vector>

namespace orvanto {
namespace {

class RiepilogoSessioneTest : public ::testing::Test {
protected:
    void SetUp() override {
        riepilogo.impostaRuolo("—");
        riepilogo.azzera();
    }
    RiepilogoSessione& riepilogo = RiepilogoSessione::condiviso();
};

TEST_F(RiepilogoSessioneTest, FreshPeriodIsEmpty) {
    const auto s = riepilogo.istantanea();
    EXPECT_EQ(s.ruolo, "—");
    EXPECT_FALSE(s.percorso || s.indirizzi || s.schermo || s.altroMac || s.altroDispositivo);
    EXPECT_EQ(s.connessioniRiuscite + s.cadute + s.pacchetti + s.byte + s.erroriInvio + s.kbpsCampioni, 0);
    EXPECT_EQ(s.attese + s.scartati, 0u);
    EXPECT_TRUE(s.avvisi.empty());
}

TEST_F(RiepilogoSessioneTest, RecordersSetTheirFields) {
    riepilogo.impostaRuolo("Mac principale (invia lo schermo)");
    riepilogo.registraPercorso("Thunderbolt", "169.254.1.1", "169.254.1.2");
    riepilogo.impostaSchermo("2560×1440 a 60 fps");
    riepilogo.impostaAltroMac("iMac · macOS 14");
    riepilogo.impostaAltroDispositivo("iPad");
    riepilogo.contaConnessione();
    riepilogo.contaCaduta();
    riepilogo.contaConnessione();
    const auto s = riepilogo.istantanea();
    EXPECT_EQ(s.ruolo, "Mac principale (invia lo schermo)");
    EXPECT_EQ(s.percorso, "Thunderbolt");
    EXPECT_EQ(s.indirizzi, "169.254.1.1 → 169.254.1.2");
    EXPECT_EQ(s.schermo, "2560×1440 a 60 fps");
    EXPECT_EQ(s.altroMac, "iMac · macOS 14");
    EXPECT_EQ(s.altroDispositivo, "iPad");
    EXPECT_EQ(s.connessioniRiuscite, 2);
    EXPECT_EQ(s.cadute, 1);
}

TEST_F(RiepilogoSessioneTest, TrafficKeepsTheHighestTotals) {
    riepilogo.registraTraffico(1234567, 5242879, 3, 10, 2);
    riepilogo.registraTraffico(100, 6000000, 1, 12, 0); // an owner that started counting again
    const auto s = riepilogo.istantanea();
    EXPECT_EQ(s.pacchetti, 1234567);
    EXPECT_EQ(s.byte, 6000000);
    EXPECT_EQ(s.attese, 3u);
    EXPECT_EQ(s.scartati, 12u);
    EXPECT_EQ(s.erroriInvio, 2);
}

TEST_F(RiepilogoSessioneTest, BandwidthIgnoresSamplesThatMeasureNothing) {
    riepilogo.registraBanda(0);
    riepilogo.registraBanda(-5);
    EXPECT_EQ(riepilogo.istantanea().kbpsCampioni, 0);
    riepilogo.registraBanda(8000);
    riepilogo.registraBanda(12000);
    const auto s = riepilogo.istantanea();
    EXPECT_EQ(s.kbpsCampioni, 2);
    EXPECT_DOUBLE_EQ(s.kbpsSomma, 20000);
    EXPECT_DOUBLE_EQ(s.kbpsPicco, 12000);
}

TEST_F(RiepilogoSessioneTest, WarningsCountAndKeepTheLastDetail) {
    riepilogo.registraAvviso(ErrorCode::avvisoReteSatura, "prima");
    riepilogo.registraAvviso(ErrorCode::avvisoReteSatura);
    riepilogo.registraAvviso(ErrorCode::avvisoReteSatura);
    riepilogo.registraAvviso(ErrorCode::avvisoPercorsoAssente, "Network is unreachable");
    riepilogo.registraAvviso(ErrorCode::avvisoPercorsoAssente, "No route to host");
    const auto s = riepilogo.istantanea();
    ASSERT_EQ(s.avvisi.size(), 2u);
    const auto& satura = s.avvisi.at(std::string(ErrorCode(ErrorCode::avvisoReteSatura).code()));
    EXPECT_EQ(satura.codice, ErrorCode::avvisoReteSatura);
    EXPECT_EQ(satura.quante, 3);
    EXPECT_EQ(satura.ultimoDettaglio, "prima"); // calls without a detail keep it
    const auto& percorso = s.avvisi.at(std::string(ErrorCode(ErrorCode::avvisoPercorsoAssente).code()));
    EXPECT_EQ(percorso.quante, 2);
    EXPECT_EQ(percorso.ultimoDettaglio, "No route to host");
}

TEST_F(RiepilogoSessioneTest, NewPeriodKeepsOnlyTheRole) {
    riepilogo.impostaRuolo("Mac-monitor (riceve lo schermo)");
    riepilogo.registraPercorso("Ethernet", "10.0.0.1", "10.0.0.2");
    riepilogo.contaConnessione();
    riepilogo.registraTraffico(10, 10, 1, 1, 1);
    riepilogo.registraBanda(100);
    riepilogo.registraAvviso(ErrorCode::avvisoReteSatura);
    const auto prima = riepilogo.istantanea().inizio;
    riepilogo.azzera();
    const auto s = riepilogo.istantanea();
    EXPECT_EQ(s.ruolo, "Mac-monitor (riceve lo schermo)");
    EXPECT_FALSE(s.percorso || s.indirizzi);
    EXPECT_EQ(s.connessioniRiuscite + s.pacchetti + s.kbpsCampioni, 0);
    EXPECT_TRUE(s.avvisi.empty());
    EXPECT_GE(s.inizio, prima);
}

TEST_F(RiepilogoSessioneTest, RecordersFromManyThreadsLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 1000; ++i) {
                riepilogo.contaConnessione();
                riepilogo.registraAvviso(ErrorCode::avvisoFotogrammiScartati, "x");
                riepilogo.registraBanda(1);
            }
        });
    for (auto& thread : threads) thread.join();
    const auto s = riepilogo.istantanea();
    EXPECT_EQ(s.connessioniRiuscite, 8000);
    EXPECT_EQ(s.kbpsCampioni, 8000);
    EXPECT_EQ(s.avvisi.begin()->second.quante, 8000);
}

// The two rows about this machine, as every report shows them.
std::string questoMac() {
    return "║  Questo Mac              " + InfoMac::descrizioneBreve() + "\n║                          " +
           InfoMac::descrizione() + "\n";
}

const std::string testa = "\n╔═══════════════════════════════════════════════════════════════════\n"
                          "║  RIEPILOGO SESSIONE\n"
                          "╠═══════════════════════════════════════════════════════════════════\n";
const std::string avvisiNessuno = "╠══ AVVISI ═════════════════════════════════════════════════════════\n"
                                  "║  Nessuno. Sessione senza anomalie.\n";
const std::string piede = "╚═══════════════════════════════════════════════════════════════════\n";

TEST_F(RiepilogoSessioneTest, FreshReportGolden) {
    EXPECT_EQ(riepilogo.rapporto(),
              testa + "║  Ruolo                   —\n║  Durata                  0 s\n" + questoMac() +
                  "║  Altro Mac               — (non dichiarato: app più vecchia o mai connesso)\n"
                  "║  Connessioni             0 riuscite · 0 cadute\n" +
                  avvisiNessuno + piede);
}

TEST_F(RiepilogoSessioneTest, ReportOfABusyPeriodGolden) {
    riepilogo.impostaRuolo("Mac principale (invia lo schermo)");
    riepilogo.registraPercorso("Thunderbolt", "169.254.1.1", "169.254.1.2");
    riepilogo.impostaSchermo("2560×1440");
    riepilogo.impostaAltroMac("iMac · Apple M3 · iMac24,1 · macOS 14.5 · Orvanto 4.0.1 (120)");
    riepilogo.contaConnessione();
    riepilogo.contaCaduta();
    riepilogo.registraTraffico(1234567, 5242879, 0, 0, 2);
    riepilogo.registraBanda(8000);
    riepilogo.registraBanda(12000);
    const auto kz7009 = *ErrorCode::fromCode("KZ-7009");
    const auto kz3008 = *ErrorCode::fromCode("KZ-3008");
    riepilogo.registraAvviso(kz7009);
    riepilogo.registraAvviso(kz3008);
    riepilogo.registraAvviso(kz3008);
    riepilogo.registraAvviso(kz3008, "filtri: Little Snitch");
    auto s = riepilogo.istantanea();
    EXPECT_EQ(RiepilogoSessione::rapporto(s, s.inizio + std::chrono::seconds(3725)),
              testa + "║  Ruolo                   Mac principale (invia lo schermo)\n"
                      "║  Durata                  62 min 5 s\n" +
                  questoMac() +
                  "║  Altro Mac               iMac · Apple M3\n"
                  "║                          iMac24,1 · macOS 14.5 · Orvanto 4.0.1 (120)\n"
                  "║  Percorso                Thunderbolt  ·  169.254.1.1 → 169.254.1.2\n"
                  "║  Schermo                 2560×1440\n"
                  "║  Connessioni             1 riuscita · 1 caduta\n"
                  "╠══ RETE ═══════════════════════════════════════════════════════════\n"
                  "║  Inviati                 1.234.567 pacchetti · 4 MB\n"
                  "║  Banda                   media 10.0 Mbps · picco 12.0 Mbps\n"
                  "║  Attese per rete satura  0 — nessuna congestione\n"
                  "║  Pacchetti scartati      0 — nessuna perdita\n"
                  "║  Errori di invio         ⚠️ 2\n"
                  "╠══ AVVISI ═════════════════════════════════════════════════════════\n"
                  "║  KZ-3008 ×3         " + std::string(kz3008.logTitle()) + "\n"
                  "║      ↳ filtri: Little Snitch\n"
                  "║  KZ-7009            " + std::string(kz7009.logTitle()) + "\n" +
                  piede);

    // Losses and waits are counted; no samples, no bandwidth row.
    s.attese = 7;
    s.scartati = 3;
    s.kbpsCampioni = 0;
    s.erroriInvio = 0;
    const std::string rete = RiepilogoSessione::rapporto(s, s.inizio);
    EXPECT_NE(rete.find("║  Attese per rete satura  7\n║  Pacchetti scartati      ⚠️ 3\n╠══ AVVISI"), std::string::npos)
        << rete;
    EXPECT_EQ(rete.find("Banda"), std::string::npos);
}

TEST_F(RiepilogoSessioneTest, ReportRowsOfTheOtherSideAndTheDuration) {
    struct Case {
        std::string ruolo;
        std::optional<std::string> altroMac, altroDispositivo;
        std::int64_t secondi;
        std::string righe; // from "Durata" to "Connessioni", questoMac() left out
    };
    const std::string nessuno = "║  Altro Mac               — (non dichiarato: app più vecchia o mai connesso)\n";
    const Case cases[] = {
        {"—", {}, {}, 59, "║  Durata                  59 s\n" + nessuno},
        {"—", {}, {}, 60, "║  Durata                  1 min 0 s\n" + nessuno},
        {"—", {}, {}, -5, "║  Durata                  -5 s\n" + nessuno},
        {"Mac-monitor (riceve lo schermo)", {}, {}, 0,
         "║  Durata                  0 s\n"
         "║  Altro Mac               — (non disponibile da questo lato: chiedere il log dell'altro Mac)\n"},
        {"—", "iMac · macOS 14.5", {}, 0,
         "║  Durata                  0 s\n║  Altro Mac               iMac · macOS 14.5\n"},
        {"—", "a · b · c · d · e", "iPad", 0,
         "║  Durata                  0 s\n║  Altro Mac               a · b\n║                          c · d · e\n"},
        {"—", {}, "iPad Pro · app Orvanto per iPhone e iPad · pannello 2732×2048 pixel", 0,
         "║  Durata                  0 s\n║  Altro dispositivo       iPad Pro · app Orvanto per iPhone e iPad\n"
         "║                          pannello 2732×2048 pixel\n"},
    };
    for (const auto& c : cases) {
        RiepilogoSessione::Istantanea s;
        s.ruolo = c.ruolo;
        s.altroMac = c.altroMac;
        s.altroDispositivo = c.altroDispositivo;
        std::string testo = RiepilogoSessione::rapporto(s, s.inizio + std::chrono::seconds(c.secondi));
        const auto mio = testo.find(questoMac());
        ASSERT_NE(mio, std::string::npos);
        testo.erase(mio, questoMac().size());
        const auto da = testo.find("║  Durata"), a = testo.find("║  Connessioni");
        EXPECT_EQ(testo.substr(da, a - da), c.righe) << c.secondi << " " << c.ruolo;
    }
}

// Recorders on eight threads while the report is rendered from its
// snapshot; ThreadSanitizer watches the two.
TEST_F(RiepilogoSessioneTest, ReportWhileEightThreadsRecord) {
    std::atomic<bool> fine{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([this, &fine] {
            while (!fine.load()) {
                riepilogo.registraTraffico(1, 1, 0, 0, 0);
                riepilogo.registraAvviso(ErrorCode::avvisoReteSatura, "satura");
                riepilogo.registraBanda(1000);
                riepilogo.impostaSchermo("1920×1080");
            }
        });
    for (int i = 0; i < 200; ++i) {
        const std::string testo = riepilogo.rapporto();
        EXPECT_TRUE(testo.ends_with(piede));
    }
    fine = true;
    for (auto& thread : threads) thread.join();
    EXPECT_NE(riepilogo.rapporto().find("║  Inviati                 1 pacchetti · 0 MB\n"), std::string::npos);
}

TEST(RiepilogoSessioneDispositivo, DescribesTheDevice) {
    struct Case {
        std::optional<std::string_view> modello;
        std::string_view tipo;
        std::optional<std::pair<double, double>> pannello;
        std::optional<std::int64_t> grandezze;
        std::string attesa;
    };
    const Case cases[] = {
        {"iPad Pro", "ipad", std::pair{2732.0, 2048.0}, 3,
         "iPad Pro · app Orvanto per iPhone e iPad · pannello 2732×2048 pixel · 3 grandezze"},
        {"  \n", "ipad", std::nullopt, std::nullopt,
         "iPad · app Orvanto per iPhone e iPad · non dice il pannello: app iOS precedente alla build 14"},
        {std::nullopt, "iphone", std::pair{1179.5, 2556.0}, std::nullopt,
         "iPhone · app Orvanto per iPhone e iPad · pannello 1179.5×2556 pixel"},
        {" iPhone 15\n", "IPAD", std::pair{1179.0, 2556.0}, 0,
         "iPhone 15 · app Orvanto per iPhone e iPad · pannello 1179×2556 pixel · 0 grandezze"},
        // The device names itself: no second log line, no terminal escape.
        {"iPad\n[2024-01-01] [SenderEngine] \x1b[31mfalso\x7f", "ipad", std::nullopt, std::nullopt,
         "iPad[2024-01-01] [SenderEngine] [31mfalso · app Orvanto per iPhone e iPad · non dice il pannello: app iOS "
         "precedente alla build 14"},
        {"\t\x01\x02 ", "iphone", std::nullopt, std::nullopt,
         "iPhone · app Orvanto per iPhone e iPad · non dice il pannello: app iOS precedente alla build 14"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RiepilogoSessione::descriviDispositivo(c.modello, c.tipo, c.pannello, c.grandezze), c.attesa);
}

} // namespace
} // namespace orvanto
