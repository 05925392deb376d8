#include "foundation/TettoDiRighe.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using Esito = TettoDiRighe::Esito;

TEST(TettoDiRighe, BurstBeyondTheCapIsCountedAndToldByTheNextWindowsFirstLine) {
    TettoDiRighe tetto(20, 60.0);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(tetto.ammetti(10.0 + (i - 1) * 0.125), (Esito{true, 0})) << "line " << i;
    for (int i = 21; i <= 27; ++i)
        EXPECT_EQ(tetto.ammetti(15.0), (Esito{false, 0})) << "line " << i;
    EXPECT_EQ(tetto.ammetti(69.99), (Esito{false, 0})) << "the window started at the first line";
    EXPECT_EQ(tetto.ammetti(70.0), (Esito{true, 8}));
    EXPECT_EQ(tetto.ammetti(70.5), (Esito{true, 0})) << "told once";
}

TEST(TettoDiRighe, AQuietWindowReportsNothingRefused) {
    TettoDiRighe tetto;
    EXPECT_EQ(tetto.massimo, 10);
    EXPECT_EQ(tetto.finestra, 60.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(tetto.ammetti(i).ammessa);
    EXPECT_EQ(tetto.ammetti(500.0), (Esito{true, 0}));
}

TEST(TettoDiRighe, RefusalsSurviveAWindowWithoutAdmittedLines) {
    TettoDiRighe tetto(1, 60.0);
    EXPECT_TRUE(tetto.ammetti(0).ammessa);
    EXPECT_FALSE(tetto.ammetti(1).ammessa);
    // A new window opens and admits at once: the refusal of the old one is told.
    EXPECT_EQ(tetto.ammetti(60.0), (Esito{true, 1}));
}

} // namespace
} // namespace orvanto
