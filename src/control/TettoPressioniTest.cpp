#include "control/TettoPressioni.hpp"

#include "control/MessaggiDiProva.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace orvanto {
// Named: the folder's tests are compiled together.
namespace provaTetto {

using T = TipoMessaggio;

Messaggio record(T tipo, std::uint8_t giu = 0, std::uint16_t codice = 0, float x = 0) {
    return prova::messaggio(tipo, giu, codice, 0, x);
}

// Everything the cap lets through at `secondi`.
std::vector<Messaggio> esce(TettoPressioni& tetto, double secondi) {
    std::vector<Messaggio> usciti;
    while (const auto m = tetto.prossimo(secondi))
        usciti.push_back(*m);
    return usciti;
}

// A second's worth of downs and ups let through at once: the next down waits.
void riempi(TettoPressioni& tetto) {
    for (std::uint16_t n = 0; n < TettoPressioni::massimoAlSecondo; ++n) {
        tetto.ricevi(record(T::tasto, 1, n));
        tetto.ricevi(record(T::tasto, 0, n));
    }
    ASSERT_EQ(esce(tetto, 0).size(), 2 * TettoPressioni::massimoAlSecondo);
}

TEST(TettoPressioni, BehindAWaitingDownMovesFoldIntoTheLatestAndTheRestKeepsItsOrder) {
    TettoPressioni tetto;
    riempi(tetto);
    tetto.ricevi(record(T::pulsante, 1, 0));
    tetto.ricevi(record(T::movimento, 0, 0, 1));
    tetto.ricevi(record(T::movimento, 0, 0, 2));
    tetto.ricevi(record(T::rotella));
    tetto.ricevi(record(T::movimento, 0, 0, 3));
    tetto.ricevi(record(T::pulsante, 0, 0));
    tetto.ricevi(record(T::rilasciaTutto));
    tetto.ricevi(record(T::confine, 0)); // a release again: nothing to add

    EXPECT_TRUE(esce(tetto, 0.5).empty());
    EXPECT_EQ(tetto.quando(), 1.0);
    const auto usciti = esce(tetto, 1.0);
    const std::vector<Messaggio> attesi{record(T::pulsante, 1, 0), record(T::movimento, 0, 0, 2),
                                        record(T::rotella),        record(T::movimento, 0, 0, 3),
                                        record(T::pulsante, 0, 0), record(T::rilasciaTutto)};
    EXPECT_EQ(usciti, attesi);
    EXPECT_EQ(tetto.quando(), std::nullopt);
    EXPECT_EQ(tetto.scartati(), 0u);
}

TEST(TettoPressioni, WhatWaitsBesideTheDownsIsBoundedButNeverAnUpOfAHeldKeyNorARelease) {
    TettoPressioni tetto;
    riempi(tetto);
    tetto.ricevi(record(T::tasto, 1, 7));
    tetto.ricevi(record(T::modificatori, 1, 50));
    for (std::size_t n = 0; n < TettoPressioni::altriInAttesa + 10; ++n)
        tetto.ricevi(record(T::rotella));
    EXPECT_EQ(tetto.scartati(), 10u);
    tetto.ricevi(record(T::tasto, 0, 7));         // its down waits: kept
    tetto.ricevi(record(T::tasto, 0, 8));         // nothing held: dropped
    tetto.ricevi(record(T::rilasciaTutto));       // kept
    tetto.ricevi(record(T::modificatori, 0, 50)); // released already: dropped
    EXPECT_EQ(tetto.scartati(), 12u);

    const auto usciti = esce(tetto, 1.0);
    ASSERT_EQ(usciti.size(), 2 + TettoPressioni::altriInAttesa + 2);
    EXPECT_EQ(usciti[0], record(T::tasto, 1, 7));
    EXPECT_EQ(usciti[1], record(T::modificatori, 1, 50));
    EXPECT_EQ(usciti[usciti.size() - 2], record(T::tasto, 0, 7));
    EXPECT_EQ(usciti.back(), record(T::rilasciaTutto));
}

TEST(TettoPressioni, AModifiersRecordWithoutAKeyIsNoPress) {
    TettoPressioni tetto;
    riempi(tetto);
    tetto.ricevi(record(T::modificatori, 1, 0));
    EXPECT_EQ(esce(tetto, 0.1), std::vector<Messaggio>{record(T::modificatori, 1, 0)});
}

TEST(TettoPressioni, ToldOnceAtTheFirstDrop) {
    TettoPressioni tetto;
    EXPECT_FALSE(tetto.primoScarto());
    riempi(tetto);
    for (std::uint16_t n = 0; n < TettoPressioni::giuInAttesa + 2; ++n)
        tetto.ricevi(record(T::tasto, 1, 1000 + n));
    EXPECT_EQ(tetto.scartati(), 2u);
    EXPECT_TRUE(tetto.primoScarto());
    EXPECT_FALSE(tetto.primoScarto());
    tetto.ricevi(record(T::tasto, 1, 5000));
    EXPECT_FALSE(tetto.primoScarto());
}

} // namespace provaTetto
} // namespace orvanto
