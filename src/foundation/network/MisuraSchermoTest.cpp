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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.s);
        EXPECT_EQ(MisuraSchermo::pixel(c.w, c.h, c.s), c.attesa);
    }
    EXPECT_EQ(MisuraSchermo::pixel(390, 844, 0), MisuraSchermo::pixel(390, 844, 0.1));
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
