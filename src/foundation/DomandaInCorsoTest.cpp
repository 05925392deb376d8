#include "foundation/DomandaInCorso.hpp"

#include "platform/dispatch/ManualClock.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using F = DomandaInCorso::Funzione;

// The registry lives for the whole process: every test starts on one shared
// driven clock, moved past the lifetime of whatever an earlier test left.
class Registro : public ::testing::Test {
  protected:
    static ManualClock& orologio() {
        static ManualClock c;
        return c;
    }
    void SetUp() override {
        DomandaInCorso::usaOrologio(orologio());
        orologio().advance(DomandaInCorso::durata);
        ASSERT_FALSE(DomandaInCorso::occupata());
    }
};

TEST_F(Registro, OneClaimAtATimeAcrossFeatures) {
    const auto chiave = DomandaInCorso::apri(F::schermo);
    ASSERT_TRUE(chiave);
    EXPECT_TRUE(
        std::regex_match(*chiave, std::regex("schermo-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                             "[0-9A-F]{12}")))
        << *chiave;
    for (F f : {F::schermo, F::controllo, F::file})
        EXPECT_EQ(DomandaInCorso::apri(f), std::nullopt);
    EXPECT_TRUE(DomandaInCorso::occupata());

    DomandaInCorso::chiudi(chiave);
    const auto altra = DomandaInCorso::apri(F::controllo);
    ASSERT_TRUE(altra);
    EXPECT_TRUE(altra->starts_with("controllo-"));
    EXPECT_NE(*altra, *chiave);
    DomandaInCorso::chiudi(altra);
    EXPECT_FALSE(DomandaInCorso::occupata());
}

TEST_F(Registro, ClosingNothingOrAStaleKeyChangesNothing) {
    const auto chiave = DomandaInCorso::apri(F::file);
    ASSERT_TRUE(chiave);
    DomandaInCorso::chiudi(std::nullopt);
    DomandaInCorso::chiudi(std::string("file-00000000-0000-4000-8000-000000000000"));
    EXPECT_TRUE(DomandaInCorso::occupata());
    DomandaInCorso::chiudi(chiave);
    DomandaInCorso::chiudi(chiave);
    EXPECT_FALSE(DomandaInCorso::occupata());
}

TEST_F(Registro, AWaitingMarkBlocksClaimsUntilTakenAway) {
    DomandaInCorso::segnaAttesa(F::controllo);
    EXPECT_EQ(DomandaInCorso::apri(F::file), std::nullopt);
    EXPECT_EQ(DomandaInCorso::apri(F::controllo), std::nullopt); // its own mark counts too
    DomandaInCorso::togliAttesa(F::controllo);
    const auto chiave = DomandaInCorso::apri(F::file);
    ASSERT_TRUE(chiave);

    // A mark is stored beside another feature's claim and outlives it.
    DomandaInCorso::segnaAttesa(F::schermo);
    DomandaInCorso::chiudi(chiave);
    EXPECT_TRUE(DomandaInCorso::occupata());
    DomandaInCorso::togliAttesa(F::schermo);
    EXPECT_FALSE(DomandaInCorso::occupata());
}

TEST_F(Registro, EntriesExpireFortySecondsAfterTheyWereStored) {
    ASSERT_TRUE(DomandaInCorso::apri(F::schermo));
    orologio().advance(DomandaInCorso::durata - 1ms);
    EXPECT_EQ(DomandaInCorso::apri(F::controllo), std::nullopt);
    EXPECT_TRUE(DomandaInCorso::occupata());
    orologio().advance(1ms);
    EXPECT_FALSE(DomandaInCorso::occupata());
    ASSERT_TRUE(DomandaInCorso::apri(F::controllo));

    // Refreshing a mark moves its end.
    orologio().advance(DomandaInCorso::durata);
    DomandaInCorso::segnaAttesa(F::file);
    orologio().advance(30s);
    DomandaInCorso::segnaAttesa(F::file);
    orologio().advance(30s);
    EXPECT_TRUE(DomandaInCorso::occupata());
    orologio().advance(10s);
    EXPECT_FALSE(DomandaInCorso::occupata());
}

TEST_F(Registro, ThreadsRacingForTheSlotGetOneKey) {
    std::atomic<int> chiavi{0};
    std::atomic<bool> via{false};
    std::vector<std::thread> fili;
    for (int i = 0; i < 8; ++i)
        fili.emplace_back([&] {
            while (!via)
                std::this_thread::yield();
            if (DomandaInCorso::apri(F::controllo)) ++chiavi;
        });
    via = true;
    for (auto& f : fili)
        f.join();
    EXPECT_EQ(chiavi.load(), 1);
}

TEST(Funzione, RawValuesRoundTrip) {
    for (F f : {F::schermo, F::controllo, F::file})
        EXPECT_EQ(DomandaInCorso::funzioneDa(DomandaInCorso::testoDi(f)), f);
    EXPECT_EQ(DomandaInCorso::funzioneDa("Schermo"), std::nullopt);
    EXPECT_EQ(DomandaInCorso::funzioneDa(""), std::nullopt);
}

} // namespace
} // namespace orvanto
