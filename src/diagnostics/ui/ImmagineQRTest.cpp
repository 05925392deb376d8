#include "diagnostics/ui/ImmagineQR.hpp"

#include "platform/qrcode/QRCode.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace orvanto;

namespace {

TEST(ImmagineQRTest, EveryModuleIsWholePixelsOfTheMatrixInsideTheQuietZone) {
    const std::string link = "https://chat.orvanto.example/fondatore/abcdefghijk";
    const auto matrice = QRCode::codifica(link);
    ASSERT_TRUE(matrice);
    ASSERT_EQ(matrice->lato, 33);

    const auto immagine = InvioFeedback::immagineQR(link, 200);
    ASSERT_TRUE(immagine);
    const int fattore = 9; // 400 / 41 = 9.75
    EXPECT_EQ(immagine->width(), 369);
    EXPECT_EQ(immagine->height(), 369);
    EXPECT_EQ(immagine->deviceIndependentSize(), QSizeF(184.5, 184.5));

    int diversi = 0;
    for (int y = 0; y < immagine->height(); ++y)
        for (int x = 0; x < immagine->width(); ++x) {
            const int mx = x / fattore - 4;
            const int my = y / fattore - 4;
            const bool dentro = mx >= 0 && my >= 0 && mx < 33 && my < 33;
            const bool scuro = dentro && matrice->scuro(mx, my);
            if (immagine->pixel(x, y) != (scuro ? qRgb(0, 0, 0) : qRgb(255, 255, 255))) ++diversi;
        }
    EXPECT_EQ(diversi, 0);
}

TEST(ImmagineQRTest, SmallSidesKeepOnePixelAModuleAndTooMuchTextGivesNothing) {
    const auto piccola = InvioFeedback::immagineQR("x", 1);
    ASSERT_TRUE(piccola);
    EXPECT_EQ(piccola->width(), QRCode::codifica("x")->lato + 8);
    EXPECT_FALSE(InvioFeedback::immagineQR(std::string(8000, 'x'), 200));
}

} // namespace
