#include "sender/pipeline/PassaggiPuntatore.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(PassaggiPuntatore, ReportsEachChangeOfFollowingWithThePointsAroundIt) {
    PassaggiPuntatore passaggi;
    EXPECT_FALSE(passaggi.aggiorna(true, 42, {1100, 10})) << "the first sample is no crossing";
    EXPECT_FALSE(passaggi.aggiorna(true, 42, {1050, 12}));
    EXPECT_EQ(passaggi.aggiorna(false, 7, {1000, 12}),
              (CambioDiSchermo{false, 42, 7, {1050, 12}, {1000, 12}}));
    EXPECT_FALSE(passaggi.aggiorna(false, 8, {3000, 12})) << "between other displays";
    EXPECT_EQ(passaggi.aggiorna(true, 9, {5, 5}), (CambioDiSchermo{true, 8, 9, {3000, 12}, {5, 5}}));

    passaggi = {};
    EXPECT_FALSE(passaggi.aggiorna(false, 7, {0, 0})) << "nor is the first after a reset";
}

} // namespace
} // namespace orvanto
