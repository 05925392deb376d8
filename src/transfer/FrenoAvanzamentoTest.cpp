#include "transfer/FrenoAvanzamento.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(FrenoAvanzamento, PassesTheFirstThenOneATenthOfASecondAndEveryForcedOne) {
    auto adesso = std::chrono::steady_clock::time_point{} + 1h;
    FrenoAvanzamento freno(100ms, [&] { return adesso; });
    struct Passo {
        std::chrono::milliseconds dopo;
        bool forzato;
        bool passa;
    };
    const Passo passi[]{
        {0ms, false, true}, {50ms, false, false}, {49ms, false, false}, {1ms, false, true},
        {10ms, true, true}, {10ms, false, false}, {90ms, false, true},  {0ms, false, false},
    };
    int i = 0;
    for (const auto& passo : passi) {
        adesso += passo.dopo;
        EXPECT_EQ(freno.passa(passo.forzato), passo.passa) << i++;
    }
}

} // namespace
} // namespace orvanto
