#include "screen/MisuraSpecchio.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(MisuraSpecchio, SegmentOfAStoredSize) {
    const std::pair<double, int> casi[] = {{0.3, 0}, {0.5, 0}, {0.549, 0}, {0.55, 1}, {0.7, 1},
                                           {0.75, 2}, {0.85, 2}, {1.2, 2}};
    for (const auto& [grandezza, segmento] : casi) EXPECT_EQ(MisuraSpecchio::segmento(grandezza), segmento) << grandezza;
}

TEST(MisuraSpecchio, SizeOfASegmentClamped) {
    const std::pair<int, double> casi[] = {{-1, 0.45}, {0, 0.45}, {1, 0.65}, {2, 0.85}, {3, 0.85}};
    for (const auto& [segmento, grandezza] : casi)
        EXPECT_DOUBLE_EQ(MisuraSpecchio::grandezza(segmento), grandezza) << segmento;
    for (int s = 0; s < 3; ++s) EXPECT_EQ(MisuraSpecchio::segmento(MisuraSpecchio::grandezza(s)), s);
}

} // namespace
} // namespace orvanto
