#include "foundation/network/MisuraSchermo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanto {
namespace {

TEST(MisuraSchermo, Pixels) {
    struct Case {
        double w, h, s;
        MisuraSchermo::Dimensione attesa;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const int massimo = std::numeric_limits<int>::max() / 8 * 8;
    const Case cases[] = {
        {390, 844, 3, {2528, 1168}},   // rounded down to multiples of 8
        {844, 390, 3, {2528, 1168}},   // the same in landscape
        {1024, 768, 1, {1600, 1200}},  // both sides grow by 1600 / 1024
        {390, 844, 1, {2280, 1056}},   // the short side reaches 1050 and rounds up to 1056
        {1920, 1053, 1, {1920, 1056}}, // 1050..1055 becomes 1056
        {1920, 1056, 1, {1920, 1056}},
        {2000, 1500, 0.9, {1800, 1344}},
        {390, 844, 0, {2280, 1056}}, // a factor of 0 counts as 0.1: both sides grow to the minimum
        {0, 844, 2, {1600, 1050}},
        {-5, 844, 2, {1600, 1050}},
        {nan, 844, 2, {1600, 1050}},
        {1179, 2556, 1, {2552, 1176}},
        {1179, 2556, 0.8, {2280, 1056}},
        {1179, 2556, 0.67, {2280, 1056}},
        {2732, 2048, 1, {2728, 2048}},
        {2732, 2048, 0.8, {2184, 1632}},
        {2732, 2048, 0.67, {1824, 1368}},
        {800, 600, 1, {1600, 1200}},
        {0, 1000, 1, {1600, 1050}},
        {390, 844, 0.05, {2280, 1056}},
        {844, nan, 2, {1600, 1050}},
        {inf, 844, 1, {1600, 1050}},
        {390, -inf, 1, {1600, 1050}},
        {1e-310, 1e-310, 1, {1600, 1050}}, // too small for its scale to be a number
        {390, 844, nan, {2280, 1056}},      // no factor counts as 0.1
        // Sizes from a peer beyond what an int holds saturate; callers refuse them.
        {1e10, 1e10, 100, {massimo, massimo}},
        {1e10, 844, 1, {massimo, 1056}},
        {1e300, 1e300, 1e300, {massimo, massimo}},
        {1e300, 1, 1, {massimo, 1056}},
        {390, 844, inf, {massimo, massimo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.s);
        EXPECT_EQ(MisuraSchermo::pixel(c.w, c.h, c.s), c.attesa);
    }
    EXPECT_EQ(MisuraSchermo::pixel(390, 844, 0), MisuraSchermo::pixel(390, 844, 0.1));
}

// Whatever a peer declares, the answer is the minimum or a landscape size of
// multiples of 8 that reaches it (sanitizer builds also check that no real
// reaches an int out of range).
TEST(MisuraSchermo, EveryDeclaredSizeGivesAUsableScreen) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double lati[] = {-inf, -1, 0, 1e-310, 1e-300, 0.5, 390, 1179, 8192, 1e10, 1e300, inf, nan};
    const double fattori[] = {-1, 0, 0.1, 0.8, 1, 3, 1e10, 1e300, inf, nan};
    for (double w : lati)
        for (double h : lati)
            for (double s : fattori) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << s);
                const auto d = MisuraSchermo::pixel(w, h, s);
                if (d == MisuraSchermo::minimo) continue;
                EXPECT_GE(d.larghezza, MisuraSchermo::minimo.larghezza);
                EXPECT_GE(d.altezza, MisuraSchermo::minimo.altezza);
                EXPECT_GE(d.larghezza, d.altezza);
                EXPECT_EQ(d.larghezza % 8, 0);
                EXPECT_EQ(d.altezza % 8, 0);
                EXPECT_GE(MisuraSchermo::ingrandimento(w, h, s), 0);
            }
}

TEST(MisuraSchermo, Enlargement) {
    EXPECT_EQ(MisuraSchermo::ingrandimento(2000, 1500, 0.9), 10);
    EXPECT_EQ(MisuraSchermo::ingrandimento(2400, 1600, 0.8), 25);
    EXPECT_EQ(MisuraSchermo::ingrandimento(2400, 1600, 1), 0);
    EXPECT_EQ(MisuraSchermo::ingrandimento(2400, 1600, 1.5), 0);
    EXPECT_EQ(MisuraSchermo::ingrandimento(390, 844, 0.5), 0) << "both factors end at the minimum width";
    EXPECT_EQ(MisuraSchermo::ingrandimento(1179, 2556, 0.8), 10);
    EXPECT_EQ(MisuraSchermo::ingrandimento(2732, 2048, 0.8), 25);
    EXPECT_EQ(MisuraSchermo::ingrandimento(2732, 2048, 0.67), 50);
}

} // namespace
} // namespace orvanto
