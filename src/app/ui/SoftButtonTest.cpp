#include "app/ui/SoftButton.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Colori.hpp"
#include "support/OffscreenApplication.hpp"

#include <QEnterEvent>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

class SoftButtonTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void SetUp() override {
        QApplication::setPalette(Colori::palette(false));
        pulsante.setTesto(QStringLiteral("Chiudi"));
        pulsante.resize(100, 30);
        pulsante.show();
    }
    void TearDown() override { QApplication::setPalette(Colori::palette(false)); }

    // A point of the background, clear of the border and the text.
    QColor sfondo() { return pulsante.grab().toImage().pixelColor(4, pulsante.height() / 2); }

    SoftButton pulsante;
};

TEST_F(SoftButtonTest, FontNeverSetIsTheSystemFontAtThirteenAndAHalf) {
    EXPECT_EQ(pulsante.font(), Caratteri::sistema(13.5));
    EXPECT_EQ(pulsante.text(), QStringLiteral("Chiudi"));
}

TEST_F(SoftButtonTest, HoverTintsTheBackgroundAndLeavingRestoresIt) {
    const QColor riposo = sfondo();
    QEnterEvent entrata(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&pulsante, &entrata);
    EXPECT_TRUE(pulsante.isHovered());
    const QColor acceso = sfondo();
    EXPECT_NE(acceso, riposo);
    EXPECT_GT(acceso.blue(), acceso.red()); // the accent shows through
    QEvent uscita(QEvent::Leave);
    QApplication::sendEvent(&pulsante, &uscita);
    EXPECT_EQ(sfondo(), riposo);
}

TEST_F(SoftButtonTest, SwitchingToDarkRepaintsWithoutRebuilding) {
    EXPECT_GT(sfondo().lightnessF(), 0.5);
    QApplication::setPalette(Colori::palette(true));
    QCoreApplication::processEvents();
    EXPECT_LT(sfondo().lightnessF(), 0.5);
}

} // namespace
} // namespace orvanto
