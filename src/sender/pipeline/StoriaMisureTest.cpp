#include "sender/pipeline/StoriaMisure.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace orvanto {
namespace {

TEST(StoriaMisure, CutsToTheNewestHalfOnlyPastTheCap) {
    std::vector<int> lista(StoriaMisure::tetto);
    std::iota(lista.begin(), lista.end(), 0);
    EXPECT_FALSE(StoriaMisure::pota(lista));
    EXPECT_EQ(lista.size(), 36000u);

    lista.push_back(36000);
    EXPECT_TRUE(StoriaMisure::pota(lista));
    ASSERT_EQ(lista.size(), 18000u);
    EXPECT_EQ(lista.front(), 36001 - 18000);
    EXPECT_EQ(lista.back(), 36000);
    EXPECT_TRUE(std::is_sorted(lista.begin(), lista.end()));

    std::deque<double> vuota;
    EXPECT_FALSE(StoriaMisure::pota(vuota));
    EXPECT_TRUE(vuota.empty());
}

} // namespace
} // namespace orvanto
