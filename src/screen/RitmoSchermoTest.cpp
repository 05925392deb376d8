#include "screen/RitmoSchermo.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(RitmoSchermo, FiveBadSecondsTurnItOnAndFiveGoodOnesOff) {
    RitmoSchermo ritmo;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(ritmo.aggiorna(57, 46));
    EXPECT_TRUE(ritmo.aggiorna(57, 46));
    EXPECT_TRUE(ritmo.affanno);
    EXPECT_FALSE(ritmo.aggiorna(57, 46)) << "only the change is reported";
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(ritmo.aggiorna(60, 60));
    EXPECT_TRUE(ritmo.aggiorna(60, 60));
    EXPECT_FALSE(ritmo.affanno);
}

TEST(RitmoSchermo, AQuietSecondInterruptsNothingAndTheThresholdIsStrict) {
    RitmoSchermo ritmo;
    for (int i = 0; i < 3; ++i)
        ritmo.aggiorna(50, 10);
    EXPECT_FALSE(ritmo.aggiorna(19, 0)) << "under 20 decoded: no verdict";
    EXPECT_EQ(ritmo.brutti, 3);
    ritmo.aggiorna(50, 10);
    EXPECT_TRUE(ritmo.aggiorna(50, 10)) << "the run of bad seconds went on across the quiet one";

    RitmoSchermo pari;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(pari.aggiorna(100, 90)) << "90 of 100 is not below 90 %";
    EXPECT_FALSE(pari.affanno);
}

TEST(RitmoSchermo, TheWordPacksClampedCountsAndReadsBack) {
    struct Caso {
        bool affanno;
        int disegnati;
        int decodificati;
        std::uint32_t parola;
        RitmoSchermo::Letta letta;
    };
    const Caso casi[] = {
        {false, 0, 0, 0, {false, 0, 0}},
        {true, 5000, -3, 0x0000FFF1, {true, 4095, 0}},
        {false, 58, 60, 0x003C03A0, {false, 58, 60}},
        {true, -1, 4096, 0x0FFF0001, {true, 0, 4095}},
    };
    for (const auto& c : casi) {
        const auto parola = RitmoSchermo::parola(c.affanno, c.disegnati, c.decodificati);
        EXPECT_EQ(parola, c.parola) << c.disegnati << "/" << c.decodificati;
        EXPECT_EQ(parola & 0xF000000Eu, 0u) << "bits 1-3 and 28-31 stay clear";
        EXPECT_EQ(RitmoSchermo::leggiParola(parola), c.letta);
    }
    EXPECT_EQ(RitmoSchermo::leggiParola(0xFFFFFFFF), (RitmoSchermo::Letta{true, 4095, 4095}))
        << "the reserved bits of a peer's word are ignored";
}

} // namespace
} // namespace orvanto
