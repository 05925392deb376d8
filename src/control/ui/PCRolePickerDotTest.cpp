#include "control/ui/PCRolePickerDot.hpp"

#include "support/OffscreenApplication.hpp"

#include <QImage>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

class PCRolePickerDotTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void SetUp() override { QApplication::setPalette(Colori::palette(false)); }
    void TearDown() override { QApplication::setPalette(Colori::palette(false)); }

    // The dot alone, painted on nothing.
    static QImage dipinto(PCRolePickerDot& dot) {
        QImage image(dot.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        dot.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }
    // The dot's centre as painted, against the colour it should have.
    static void centro(PCRolePickerDot& dot, Colori::Ruolo ruolo, const char* quando) {
        const QImage image = dipinto(dot);
        const QColor visto = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor voluto = Colori::colore(ruolo, dot.palette());
        EXPECT_LE(std::abs(visto.red() - voluto.red()), 2) << quando;
        EXPECT_LE(std::abs(visto.green() - voluto.green()), 2) << quando;
        EXPECT_LE(std::abs(visto.blue() - voluto.blue()), 2) << quando;
        EXPECT_LE(std::abs(visto.alpha() - voluto.alpha()), 2) << quando;
    }
};

TEST_F(PCRolePickerDotTest, ANewDotIsTertiaryGreyUntilItsRowTintsIt) {
    PCRolePickerDot dot;
    dot.resize(8, 8);
    EXPECT_EQ(dot.tinta(), Colori::etichettaTerziaria);
    centro(dot, Colori::etichettaTerziaria, "new");
    dot.setTinta(Colori::verde);
    centro(dot, Colori::verde, "green");
}

TEST_F(PCRolePickerDotTest, ASquareDotOfAnySizeIsACircle) {
    PCRolePickerDot dot;
    dot.setTinta(Colori::rosso);
    for (int lato : {8, 16, 31}) {
        dot.resize(lato, lato);
        const QImage image = dipinto(dot);
        const int m = lato / 2;
        // The corners stay empty, the middle of each side is painted.
        for (QPoint angolo :
             {QPoint(0, 0), QPoint(lato - 1, 0), QPoint(0, lato - 1), QPoint(lato - 1, lato - 1)})
            EXPECT_EQ(image.pixelColor(angolo).alpha(), 0) << lato;
        for (QPoint lato_ : {QPoint(m, 0), QPoint(0, m), QPoint(lato - 1, m), QPoint(m, lato - 1)})
            EXPECT_GT(image.pixelColor(lato_).alpha(), 60) << lato;
        // Inside the circle but outside a rounded square of the old radius.
        const int d = static_cast<int>(lato * 0.12);
        EXPECT_EQ(image.pixelColor(d, d).alpha(), 0) << lato;
    }
}

TEST_F(PCRolePickerDotTest, APaletteSwitchRecoloursIt) {
    QWidget riga;
    auto* dot = new PCRolePickerDot(&riga);
    dot->setGeometry(4, 4, 12, 12);
    dot->setTinta(Colori::arancione);
    riga.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&riga));
    const QColor chiaro = Colori::colore(Colori::arancione, dot->palette());
    for (bool buio : {true, false}) {
        QApplication::setPalette(Colori::palette(buio));
        QCoreApplication::processEvents();
        centro(*dot, Colori::arancione, buio ? "dark" : "light");
    }
    EXPECT_NE(chiaro, Colori::colore(Colori::arancione, Colori::palette(true)));
}

} // namespace
} // namespace orvanto
