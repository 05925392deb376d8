#include "foundation/Decimale.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(Decimale, AlwaysShowsADecimalPoint) {
    EXPECT_EQ(decimale(2), "2.0");
    EXPECT_EQ(decimale(1.5), "1.5");
    EXPECT_EQ(decimale(0.75), "0.75");
    EXPECT_EQ(decimale(1e21), "1e+21");
}

} // namespace
} // namespace orvanto
