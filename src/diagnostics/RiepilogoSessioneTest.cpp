#include "diagnostics/RiepilogoSessione.hpp"

#include <gtest/gtest.h>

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
