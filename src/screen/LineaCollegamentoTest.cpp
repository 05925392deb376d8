#include "screen/LineaCollegamento.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/MovimentoRidotto.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class Linea : public ::testing::Test {
protected:
    void TearDown() override { MovimentoRidotto::chiesto = [] { return false; }; }

    void avanza(Clock::Duration quanto) {
        clock.advance(quanto);
        coda.drain();
    }

    ManualClock clock;
    MainQueue coda{clock};
    int ridisegni = 0;
    LineaCollegamento linea{coda, [this] { ++ridisegni; }};
};

TEST_F(Linea, ValuesOutsideTheRangeAreDrawnAtItsEnds) {
    linea.imposta(1.5, false);
    EXPECT_EQ(linea.frazione(), 1.0);
    linea.imposta(-0.2, false);
    EXPECT_EQ(linea.frazione(), 0.0);
    EXPECT_EQ(ridisegni, 2);
}

TEST_F(Linea, ATinyChangeIsImmediateEvenWhenAnimated) {
    for (double vicino : {0.5009, 0.4991}) {
        linea.imposta(0.5, false);
        linea.imposta(vicino, true);
        EXPECT_FALSE(linea.inMovimento());
        EXPECT_DOUBLE_EQ(linea.frazione(), vicino);
    }
    linea.imposta(0.51, true);
    EXPECT_TRUE(linea.inMovimento());
}

TEST_F(Linea, AGlideEasesOutOverAQuarterOfASecond) {
    linea.imposta(1.0, true);
    EXPECT_EQ(linea.frazione(), 0.0) << "nothing moves before the first frame";
    avanza(125ms);
    EXPECT_DOUBLE_EQ(linea.frazione(), 0.875);
    avanza(125ms);
    EXPECT_EQ(linea.frazione(), 1.0);
    EXPECT_FALSE(linea.inMovimento());
}

TEST_F(Linea, AGlideTakesAboutFifteenFrames) {
    linea.imposta(1.0, true);
    for (int i = 0; i < 30 && linea.inMovimento(); ++i) avanza(std::chrono::microseconds(16667));
    EXPECT_EQ(linea.frazione(), 1.0);
    EXPECT_GE(ridisegni, 14);
    EXPECT_LE(ridisegni, 16);
}

TEST_F(Linea, ANewValueHalfwayGlidesFromWhereTheLineStood) {
    linea.imposta(1.0, true);
    avanza(125ms);
    linea.imposta(0.0, true);
    EXPECT_DOUBLE_EQ(linea.frazione(), 0.875) << "the running glide stops where it stands";
    avanza(125ms);
    EXPECT_DOUBLE_EQ(linea.frazione(), 0.875 * 0.125);
    avanza(125ms);
    EXPECT_EQ(linea.frazione(), 0.0);
}

TEST_F(Linea, ReducedMotionMakesEveryChangeImmediate) {
    MovimentoRidotto::chiesto = [] { return true; };
    linea.imposta(0.6, true);
    EXPECT_FALSE(linea.inMovimento());
    EXPECT_DOUBLE_EQ(linea.frazione(), 0.6);
}

TEST(LineaTratto, TheAccentRectangle) {
    using T = LineaCollegamento::Tratto;
    struct Caso {
        double frazione;
        int larghezza;
        bool rtl;
        std::optional<T> atteso;
    };
    const Caso casi[] = {
        {0.0, 420, false, std::nullopt}, {-0.2, 420, false, std::nullopt}, {0.5, 420, false, T{0, 210}},
        {0.5, 420, true, T{210, 210}},   {0.5, 3, false, T{0, 2}},          {0.5, 3, true, T{1, 2}},
        {1.5, 420, false, T{0, 420}},    {0.2, 420, true, T{336, 84}},
    };
    for (const auto& c : casi)
        EXPECT_EQ(LineaCollegamento::tratto(c.frazione, c.larghezza, c.rtl), c.atteso)
            << c.frazione << " of " << c.larghezza << (c.rtl ? " right to left" : "");
}

} // namespace
} // namespace orvanto
