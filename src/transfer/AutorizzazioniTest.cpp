#include "transfer/Autorizzazioni.hpp"

#include "peer/AutorizzazioniControllo.hpp"
#include "peer/TestControllo.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/CapturedLog.hpp"
#include "support/ChildProcess.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Chiave = std::vector<std::uint8_t>;
namespace A = Autorizzazioni;

constexpr std::string_view vecchia = "trasferimento.bloccati";

Chiave chiave(std::uint8_t primo, std::uint8_t ultimo = 0) {
    Chiave k(32, 0x5A);
    k[0] = primo;
    k[31] = ultimo;
    return k;
}

std::string id(const Chiave& k) {
    return AutorizzazioniControllo::esadecimale(k);
}

// A second process answering for the key it is given, then ending; this
// one also leaves an older key behind before anything reads the decisions.
const bool preparato = [] {
    if (const char* esadecimale = std::getenv("ORVANTO_PROVA_DECISIONI")) {
        Chiave k;
        for (std::size_t i = 0; i + 1 < std::strlen(esadecimale); i += 2)
            k.push_back(static_cast<std::uint8_t>(std::stoi(std::string(esadecimale + i, 2), nullptr, 16)));
        std::printf("sempre %d rifiutato %d\n", A::consentitoSempre(k), A::rifiutato(k));
        std::fflush(stdout);
        std::_Exit(0);
    }
    TestControllo::preparaProcesso();
    DepositoControllo::predefiniti().set(vecchia, DefaultsDictionary{{"x", true}});
    return true;
}();

// How many of each notice were posted while it lives.
struct Avvisi {
    int cambiate = 0, riaperti = 0;
    NotificationCenter::Registration a = NotificationCenter::defaultCenter().addObserver(
        std::string(A::notificaCambiate), [this] { ++cambiate; });
    NotificationCenter::Registration b = NotificationCenter::defaultCenter().addObserver(
        std::string(A::notificaRiaperti), [this] { ++riaperti; });
};

class AutorizzazioniTest : public ::testing::Test {
  protected:
    void SetUp() override {
        A::dimenticaTutti();
        A::usaOrologio(orologio);
    }
    void TearDown() override { A::usaOrologio(Clock::steady()); }
    ManualClock orologio;
};

TEST_F(AutorizzazioniTest, TheOlderKeysAreRemovedOncePerRun) {
    EXPECT_FALSE(DepositoControllo::predefiniti().object(vecchia)) << "gone before the first read";
    DepositoControllo::predefiniti().set(vecchia, DefaultsDictionary{{"x", true}});
    (void)A::consentiti();
    A::ricordaConsentito(chiave(1), "Studio", "mac");
    EXPECT_TRUE(DepositoControllo::predefiniti().object(vecchia)) << "not again";
}

TEST_F(AutorizzazioniTest, DecisionsAreKeptWholeKeyAndSurviveASecondProcess) {
    const auto a = chiave(1, 1);
    const auto b = chiave(1, 2); // the same first four bytes
    A::ricordaConsentito(a, "Studio", "mac");
    A::ricordaBloccato(b, "Intruso", "iphone");
    EXPECT_TRUE(A::consentitoSempre(a));
    EXPECT_FALSE(A::rifiutato(a));
    EXPECT_TRUE(A::rifiutato(b));
    EXPECT_FALSE(A::consentitoSempre(b));
    EXPECT_EQ(A::consentiti(), (std::map<std::string, std::string>{{id(a), "Studio"}}));
    EXPECT_EQ(A::bloccati(), (std::map<std::string, std::string>{{id(b), "Intruso"}}));
    EXPECT_EQ(A::dispositivo(id(a)), std::nullopt) << "a Mac has no label";
    EXPECT_EQ(A::dispositivo(id(b)), "iphone");
    EXPECT_EQ(A::dispositivo(id(chiave(9))), std::nullopt);
    const auto ora = std::chrono::system_clock::now();
    EXPECT_LT(ora - A::quando(id(a)), 60s);
    EXPECT_GE(A::quando(id(chiave(9))), ora) << "now without a record";

    auto figlio =
        spawnChild({ownExecutable(), "--gtest_filter=-*"}, {"ORVANTO_PROVA_DECISIONI=" + id(b)}, false, true);
    ASSERT_GT(figlio.pid, 0);
    const std::string letto = readToEnd(figlio.output);
    EXPECT_EQ(waitForChild(figlio.pid), 0);
    EXPECT_EQ(letto, "sempre 0 rifiutato 1\n");
}

TEST_F(AutorizzazioniTest, AKeyOfAnotherLengthIsNeverStoredFoundNorAllowed) {
    const Chiave corta(31, 0x5A);
    A::ricordaConsentito(corta, "Corto", "mac");
    A::ricordaBloccato(corta, "Corto", "mac");
    A::consentiPerOra(corta);
    EXPECT_FALSE(A::consentitoSempre(corta));
    EXPECT_FALSE(A::rifiutato(corta));
    EXPECT_FALSE(A::perOra(corta));
    EXPECT_TRUE(A::consentiti().empty());
    EXPECT_TRUE(A::bloccati().empty());
}

TEST_F(AutorizzazioniTest, AnUnreadableRecordIsSkippedAndLoggedOnceTheOthersDecide) {
    const auto buona = chiave(2), storta = chiave(3), altra = chiave(4);
    const auto corta = std::string("0a5a5a5a");
    DepositoControllo::predefiniti().set(
        A::chiaveDeposito,
        DefaultsDictionary{
            {id(buona),
             DefaultsDictionary{{"nome", std::string("Buona")}, {"chiave", id(buona)}, {"rifiutato", true}}},
            {id(storta), DefaultsDictionary{{"nome", std::string("Storta")}, {"chiave", id(altra)}}},
            {corta, DefaultsDictionary{{"nome", std::string("Corta")}, {"chiave", corta}}},
            {id(altra), std::string("non un dizionario")},
        });
    CapturedLog log;
    EXPECT_TRUE(A::rifiutato(buona));
    EXPECT_FALSE(A::consentitoSempre(storta)) << "its key is another's";
    EXPECT_FALSE(A::consentitoSempre(altra));
    EXPECT_TRUE(A::rifiutato(buona));
    EXPECT_EQ(A::bloccati(), (std::map<std::string, std::string>{{id(buona), "Buona"}}));
    EXPECT_TRUE(A::consentiti().empty());
    const auto righe = log.lines();
    for (const auto& cercata : {id(storta), corta, id(altra)})
        EXPECT_EQ(std::count_if(righe.begin(), righe.end(),
                                [&](const std::string& l) { return l.find(cercata) != std::string::npos; }),
                  1)
            << cercata;
}

TEST_F(AutorizzazioniTest, ForgettingPostsWhatChangedAndEndsAllowedForNow) {
    const auto libero = chiave(5), bloccato = chiave(6);
    A::ricordaConsentito(libero, "Libero", "mac");
    A::consentiPerOra(libero);
    A::ricordaBloccato(bloccato, "Bloccato", "mac");
    {
        Avvisi avvisi;
        A::dimentica(id(libero));
        EXPECT_EQ(avvisi.cambiate, 1);
        EXPECT_EQ(avvisi.riaperti, 0);
        EXPECT_FALSE(A::perOra(libero)) << "forgotten also for now";
        A::dimentica(id(libero));
        EXPECT_EQ(avvisi.cambiate, 1) << "nothing to forget, nothing posted";
    }
    {
        Avvisi avvisi;
        A::dimentica(id(bloccato));
        EXPECT_EQ(avvisi.cambiate, 1);
        EXPECT_EQ(avvisi.riaperti, 1);
        EXPECT_FALSE(A::rifiutato(bloccato));
    }
    A::ricordaConsentito(libero, "Libero", "mac");
    A::consentiPerOra(chiave(7));
    {
        Avvisi avvisi;
        A::dimenticaTutti();
        EXPECT_EQ(avvisi.cambiate, 1);
        EXPECT_EQ(avvisi.riaperti, 0) << "no blocked peer";
        EXPECT_FALSE(A::perOra(chiave(7)));
        EXPECT_TRUE(A::consentiti().empty());
    }
    A::ricordaBloccato(bloccato, "Bloccato", "mac");
    Avvisi avvisi;
    A::dimenticaTutti();
    EXPECT_EQ(avvisi.riaperti, 1);
}

TEST_F(AutorizzazioniTest, NoticesFromAnotherThreadReachTheMainThread) {
    Avvisi avvisi;
    std::thread([] { A::ricordaConsentito(chiave(8), "Altrove", "mac"); }).join();
    EXPECT_EQ(avvisi.cambiate, 0) << "not on the writing thread";
    EXPECT_TRUE(TestControllo::aspetta([&] { return avvisi.cambiate == 1; }));
}

TEST_F(AutorizzazioniTest, AllowedForNowLastsAMinuteAfterTheLastItem) {
    const auto k = chiave(10);
    A::consentiPerOra(k);
    EXPECT_TRUE(A::perOra(k));
    orologio.advance(50s);
    A::usatoPerOra(k); // an item ended
    orologio.advance(59s);
    EXPECT_TRUE(A::perOra(k));
    EXPECT_TRUE(A::perOra(k)) << "asking (as a measurement does) keeps nothing alive";
    orologio.advance(2s);
    EXPECT_FALSE(A::perOra(k)) << "61 s after the last item";

    A::consentiPerOra(k);
    A::svuotaPerOra();
    EXPECT_FALSE(A::perOra(k));
    A::consentiPerOra(k);
    A::togliPerOra(k);
    EXPECT_FALSE(A::perOra(k));
    A::consentiPerOra(k);
    A::ricordaBloccato(k, "Bloccato", "mac");
    EXPECT_FALSE(A::perOra(k)) << "a block ends it";
    A::usatoPerOra(k);
    EXPECT_FALSE(A::perOra(k)) << "an item's end brings no one back";
}

// Every writer's record is there once the eight threads and the forgetting are done.
std::size_t tenute(const std::vector<Chiave>& chiavi) {
    std::size_t n = 0;
    for (const auto& k : chiavi)
        n += A::consentitoSempre(k);
    return n;
}

TEST_F(AutorizzazioniTest, WritersOnEightThreadsAndTheMainThreadForgettingLoseNothing) {
    std::vector<Chiave> daDimenticare, scritte;
    for (std::uint8_t i = 0; i < 20; ++i) {
        daDimenticare.push_back(chiave(100, i));
        A::ricordaConsentito(daDimenticare.back(), "Vecchio", "mac");
    }
    for (std::uint8_t t = 0; t < 8; ++t)
        for (std::uint8_t i = 0; i < 10; ++i)
            scritte.push_back(chiave(t, static_cast<std::uint8_t>(i + 1)));
    auto scrivi = [&](const std::function<void(const Chiave&)>& ricorda) {
        std::vector<std::thread> fili;
        for (std::size_t t = 0; t < 8; ++t)
            fili.emplace_back([&, t] {
                for (std::size_t i = 0; i < 10; ++i)
                    ricorda(scritte[t * 10 + i]);
            });
        for (const auto& k : daDimenticare)
            A::dimentica(id(k));
        for (auto& filo : fili)
            filo.join();
    };
    scrivi([](const Chiave& k) { A::ricordaConsentito(k, "Nuovo", "mac"); });
    EXPECT_EQ(tenute(scritte), scritte.size());
    EXPECT_EQ(tenute(daDimenticare), 0u);

    // The same rewrite without the store's one-at-a-time rule loses records.
    A::dimenticaTutti();
    for (const auto& k : daDimenticare)
        A::ricordaConsentito(k, "Vecchio", "mac");
    scrivi([](const Chiave& k) {
        auto voci = DepositoControllo::dizionario(A::chiaveDeposito);
        std::this_thread::sleep_for(2ms);
        voci[id(k)] = DefaultsDictionary{{"nome", std::string("Nuovo")}, {"chiave", id(k)}};
        DepositoControllo::predefiniti().set(A::chiaveDeposito, std::move(voci));
    });
    EXPECT_LT(tenute(scritte), scritte.size());
}

} // namespace
} // namespace orvanto
