#include "platform/qrcode/QRCode.hpp"

#include <gtest/gtest.h>

#include <utility>

using namespace orvanto;

namespace {

TEST(QRCodeTest, TheMatrixHasTheFinderPatternsInItsCorners) {
    const auto matrice = QRCode::codifica("Orvanto");
    ASSERT_TRUE(matrice);
    EXPECT_EQ(matrice->lato, 21);
    // Each finder pattern: a dark ring of 7, a light ring, a dark 3 × 3 core.
    for (auto [ox, oy] : {std::pair{0, 0}, std::pair{14, 0}, std::pair{0, 14}})
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                const bool anello = x == 0 || y == 0 || x == 6 || y == 6;
                const bool nucleo = x >= 2 && x <= 4 && y >= 2 && y <= 4;
                EXPECT_EQ(matrice->scuro(ox + x, oy + y), anello || nucleo) << ox << "," << oy << " " << x << "," << y;
            }
}

} // namespace
