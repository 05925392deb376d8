#include "screen/RitmoSchermo.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(RitmoSchermo, FiveBadSecondsTurnItOnAndFiveGoodOnesOff) {
    RitmoSchermo ritmo;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(ritmo.aggiorna(57, 46));
    EXPECT_TRUE(ritmo.aggiorna(57, 46));
    EXPECT_TRUE(ritmo.affanno);
    EXPECT_FALSE(ritmo.aggiorna(57, 46)) << "only the change is reported";
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(ritmo.aggiorna(60, 60));
    EXPECT_TRUE(ritmo.aggiorna(60, 60));
    EXPECT_FALSE(ritmo.affanno);
}

TEST(RitmoSchermo, AQuietSecondInterruptsNothingAndTheThresholdIsStrict) {
    RitmoSchermo ritmo;
    for (int i = 0; i < 3; ++i) ritmo.aggiorna(50, 10);
    EXPECT_FALSE(ritmo.aggiorna(19, 0)) << "under 20 decoded: no verdict";
    EXPECT_EQ(ritmo.brutti, 3);
    ritmo.aggiorna(50, 10);
    EXPECT_TRUE(ritmo.aggiorna(50, 10)) << "the run of bad seconds went on across the quiet one";

    RitmoSchermo pari;
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(pari.aggiorna(100, 90)) << "90 of 100 is not below 90 %";
    EXPECT_FALSE(pari.affanno);
}

} // namespace
} // namespace orvanto
