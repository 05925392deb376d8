#include "screen/AutorizzazioniSchermo.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "screen/ChiamatiSchermo.hpp"
#include "support/CapturedLog.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedSettings.hpp"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Chiave = std::vector<std::uint8_t>;

Chiave dalHex(std::string_view hex) {
    Chiave chiave;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        chiave.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return chiave;
}

// A second process reading the decisions this one stored: it prints one line
// per listed entry, then its look-ups of the key it is given, and ends.
const bool preparato = [] {
    if (const char* chiave = std::getenv("ORVANTO_PROVA_LETTORE")) {
        for (const auto& v : AutorizzazioniSchermo::elenco())
            std::printf("%s %s %s\n", v.impronta.c_str(), v.nome.c_str(),
                        v.rifiutato ? "blocco" : "consenso");
        const auto k = dalHex(chiave);
        std::printf("consentito %d bloccato %d\n", AutorizzazioniSchermo::consentito(k),
                    AutorizzazioniSchermo::bloccato(k));
        std::fflush(stdout);
        std::_Exit(0);
    }
    isolateSettings();
    return true;
}();

Chiave chiave(std::uint8_t primo, std::uint8_t ultimo = 0) {
    Chiave k(32, 0x5A);
    k[0] = primo;
    k[31] = ultimo;
    return k;
}

// How many "cambiate" notices were posted while it lives.
struct Avvisi {
    int n = 0;
    NotificationCenter::Registration registrazione = NotificationCenter::defaultCenter().addObserver(
        std::string(AutorizzazioniSchermo::cambiate), [this] { ++n; });
};

class AutorizzazioniSchermoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AutorizzazioniSchermo::senzaMemoria = false;
        AutorizzazioniSchermo::dimenticaTutte();
    }
    void TearDown() override { AutorizzazioniSchermo::senzaMemoria = false; }
};

TEST_F(AutorizzazioniSchermoTest, ADecisionCountsOnlyForTheWholeKeyItWasTakenFor) {
    const auto a = chiave(1, 1);
    const auto b = chiave(1, 2); // the same first four bytes: the same fingerprint
    AutorizzazioniSchermo::ricordaConsenso(a, "Studio");
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(a));
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(b));
    EXPECT_FALSE(AutorizzazioniSchermo::bloccato(b));

    AutorizzazioniSchermo::ricordaBlocco(b, "Intruso");
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(a)) << "a key sharing the fingerprint replaces nothing";
    EXPECT_TRUE(AutorizzazioniSchermo::bloccato(b));
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(b));
    const auto righe = AutorizzazioniSchermo::elenco();
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0].nome, "Intruso") << "newest first";
    EXPECT_TRUE(righe[0].rifiutato);
    EXPECT_EQ(righe[0].id, AutorizzazioniControllo::esadecimale(b));
    EXPECT_EQ(righe[0].impronta, righe[1].impronta);

    AutorizzazioniSchermo::ricordaConsenso(b, "Intruso");
    EXPECT_FALSE(AutorizzazioniSchermo::bloccato(b)) << "an allow replaces the block";
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(b));
}

TEST_F(AutorizzazioniSchermoTest, AKeyOfTheWrongLengthIsNeitherAllowedBlockedNorStored) {
    const Chiave corta(31, 0x5A);
    AutorizzazioniSchermo::ricordaConsenso(corta, "Corto");
    AutorizzazioniSchermo::ricordaBlocco(corta, "Corto");
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(corta));
    EXPECT_FALSE(AutorizzazioniSchermo::bloccato(corta));
    EXPECT_TRUE(AutorizzazioniSchermo::elenco().empty());
}

TEST_F(AutorizzazioniSchermoTest, WithoutMemoryNothingIsLookedUpNorStoredButTheListStays) {
    const auto a = chiave(2);
    AutorizzazioniSchermo::ricordaBlocco(a, "Studio");
    AutorizzazioniSchermo::senzaMemoria = true;
    Avvisi avvisi;
    AutorizzazioniSchermo::ricordaConsenso(chiave(3), "Altro");
    EXPECT_FALSE(AutorizzazioniSchermo::bloccato(a));
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(chiave(3)));
    EXPECT_EQ(avvisi.n, 0);
    const auto righe = AutorizzazioniSchermo::elenco();
    ASSERT_EQ(righe.size(), 1u);
    EXPECT_EQ(righe[0].nome, "Studio");
    AutorizzazioniSchermo::senzaMemoria = false;
    EXPECT_TRUE(AutorizzazioniSchermo::bloccato(a));
}

TEST_F(AutorizzazioniSchermoTest, BadEntriesAreSkippedAndLoggedOnceAndTheGoodOnesKept) {
    const auto a = chiave(4);
    const auto b = chiave(5);
    const auto c = chiave(6);
    const auto ha = AutorizzazioniControllo::esadecimale(a);
    const auto hb = AutorizzazioniControllo::esadecimale(b);
    const auto hc = AutorizzazioniControllo::esadecimale(c);
    DepositoControllo::predefiniti().set(
        AutorizzazioniSchermo::chiaveDeposito,
        DefaultsDictionary{
            {ha, DefaultsDictionary{{"nome", std::string("Senza data")}, {"chiave", ha}}},
            {hb, DefaultsDictionary{{"quando", 1.0e9}, {"chiave", hb}, {"rifiutato", true}}},
            {hc, DefaultsDictionary{{"nome", std::string("Recente")}, {"quando", 1.7e9}, {"chiave", hc}}},
            {"storta", std::string("non un dizionario")},
        });
    CapturedLog log;
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(a));
    EXPECT_TRUE(AutorizzazioniSchermo::bloccato(b)) << "an entry without a name still counts";
    const auto righe = AutorizzazioniSchermo::elenco();
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[0].nome, "Recente");
    EXPECT_EQ(righe[1].nome, "Senza data") << "without a time, last";
    EXPECT_EQ(righe[1].quando, std::nullopt);
    const auto righeLog = log.lines();
    const auto storte = std::count_if(righeLog.begin(), righeLog.end(), [](const std::string& l) {
        return l.find("storta") != std::string::npos;
    });
    EXPECT_EQ(storte, 1);

    AutorizzazioniSchermo::ricordaConsenso(chiave(7), "Nuovo");
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(a)) << "a write keeps the good entries";
    EXPECT_TRUE(AutorizzazioniSchermo::bloccato(b));
    EXPECT_EQ(DepositoControllo::dizionario(AutorizzazioniSchermo::chiaveDeposito).count("storta"), 0u);
}

TEST_F(AutorizzazioniSchermoTest, ForgettingAlwaysNotifiesAndForgettingAllUnpinsTheScreens) {
    const auto a = chiave(8);
    AutorizzazioniSchermo::ricordaConsenso(a, "Studio");
    ChiamatiSchermo::ricorda("servizio-Studio", a, "Studio", "Studio");
    Avvisi avvisi;
    AutorizzazioniSchermo::dimentica("nessuno");
    EXPECT_EQ(avvisi.n, 1);
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(a));
    AutorizzazioniSchermo::dimentica(AutorizzazioniControllo::esadecimale(a));
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(a));
    AutorizzazioniSchermo::ricordaBlocco(a, "Studio");
    EXPECT_EQ(avvisi.n, 3);
    AutorizzazioniSchermo::dimenticaTutte();
    EXPECT_EQ(avvisi.n, 4);
    EXPECT_FALSE(AutorizzazioniSchermo::bloccato(a));
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), std::nullopt);
}

TEST_F(AutorizzazioniSchermoTest, ASecondProcessReadsTheDecisions) {
    const auto a = chiave(9);
    AutorizzazioniSchermo::ricordaConsenso(chiave(10), "Studio");
    AutorizzazioniSchermo::ricordaBlocco(a, "Cucina");
    auto figlio =
        spawnChild({ownExecutable(), "--gtest_filter=-*"},
                   {"ORVANTO_PROVA_LETTORE=" + AutorizzazioniControllo::esadecimale(a)}, false, true);
    ASSERT_GT(figlio.pid, 0);
    const std::string letto = readToEnd(figlio.output);
    EXPECT_EQ(waitForChild(figlio.pid), 0);
    EXPECT_EQ(letto, "095a5a5a Cucina blocco\n0a5a5a5a Studio consenso\nconsentito 0 bloccato 1\n");
}

TEST(ChiamatiSchermo, APinIsKeptFirstAndForgottenUnderEveryId) {
    ChiamatiSchermo::dimenticaTutte();
    const auto k = chiave(11);
    const auto altra = chiave(12);
    ChiamatiSchermo::ricorda("servizio-Studio", k, "Studio", "Studio");
    ChiamatiSchermo::ricorda("servizio-Studio", altra, "Studio", "Impostore");
    ChiamatiSchermo::ricorda("servizio-Studio #2", k, "Studio #2", "Studio");
    ChiamatiSchermo::ricorda("", k, "", "Studio");
    ChiamatiSchermo::ricorda("servizio-Corta", Chiave(31, 1), "Corta", "Corta");
    const auto hk = AutorizzazioniControllo::esadecimale(k);
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), hk) << "the first pin stays";
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio #2"), hk);
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Corta"), std::nullopt);
    EXPECT_TRUE(ChiamatiSchermo::ammette("servizio-Studio", k));
    EXPECT_FALSE(ChiamatiSchermo::ammette("servizio-Studio", altra));
    EXPECT_TRUE(ChiamatiSchermo::ammette("servizio-Nuovo", altra));

    ChiamatiSchermo::ricorda("servizio-Altro", altra, "Altro", "Altro");
    ChiamatiSchermo::dimentica(k);
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio"), std::nullopt);
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Studio #2"), std::nullopt);
    EXPECT_EQ(ChiamatiSchermo::chiavePer("servizio-Altro"), AutorizzazioniControllo::esadecimale(altra));
}

} // namespace
} // namespace orvanto
