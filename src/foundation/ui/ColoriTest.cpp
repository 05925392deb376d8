#include "foundation/ui/Colori.hpp"

#include <QPalette>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

QPalette conFinestra(QColor finestra) {
    QPalette palette = Colori::palette(false);
    palette.setColor(QPalette::Window, finestra);
    return palette;
}

TEST(Colori, DarkIsToldByTheWindowColoursLightness) {
    const struct {
        QColor finestra;
        bool scuro;
    } casi[] = {
        {QColor(236, 236, 236), false}, {QColor(50, 50, 50), true},    {QColor(0, 0, 0), true},
        {QColor(140, 140, 140), false}, {QColor(110, 110, 110), true}, {QColor(20, 30, 120), true},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(Colori::scuro(conFinestra(caso.finestra)), caso.scuro)
            << caso.finestra.name().toStdString();
    EXPECT_FALSE(Colori::scuro(Colori::palette(false)));
    EXPECT_TRUE(Colori::scuro(Colori::palette(true)));
}

TEST(Colori, RolesOfThePaletteFollowATheme) {
    QPalette tema = Colori::palette(false);
    tema.setColor(QPalette::Highlight, QColor(200, 0, 120));
    tema.setColor(QPalette::WindowText, QColor(20, 40, 60));
    tema.setColor(QPalette::Base, QColor(250, 240, 230));
    EXPECT_EQ(Colori::colore(Colori::accento, tema), QColor(200, 0, 120));
    EXPECT_EQ(Colori::colore(Colori::etichetta, tema), QColor(20, 40, 60));
    EXPECT_EQ(Colori::colore(Colori::sfondoControllo, tema), QColor(250, 240, 230));
    // The fainter labels are the theme's label colour, fainter.
    for (auto ruolo :
         {Colori::etichettaSecondaria, Colori::etichettaTerziaria, Colori::etichettaQuaternaria}) {
        const QColor colore = Colori::colore(ruolo, tema);
        EXPECT_EQ(colore.rgb(), QColor(20, 40, 60).rgb());
        EXPECT_LT(colore.alpha(), 255);
    }
    EXPECT_GT(Colori::colore(Colori::etichettaSecondaria, tema).alpha(),
              Colori::colore(Colori::etichettaTerziaria, tema).alpha());
    EXPECT_GT(Colori::colore(Colori::etichettaTerziaria, tema).alpha(),
              Colori::colore(Colori::etichettaQuaternaria, tema).alpha());
}

TEST(Colori, FixedColoursTakeTheVariantOfTheWindowsLightness) {
    const QPalette chiaro = conFinestra(QColor(240, 240, 240));
    const QPalette scuro = conFinestra(QColor(30, 30, 30));
    for (auto ruolo : {Colori::rosso, Colori::verde, Colori::arancione, Colori::separatore}) {
        EXPECT_NE(Colori::colore(ruolo, chiaro), Colori::colore(ruolo, scuro)) << ruolo;
        EXPECT_EQ(Colori::colore(ruolo, scuro), Colori::colore(ruolo, Colori::palette(true))) << ruolo;
    }
    EXPECT_NEAR(Colori::colore(Colori::rosso, chiaro, 0.5).alphaF(), 0.5, 0.005);
}

TEST(Colori, BlueStaysFixedWhereTheAccentFollowsATheme) {
    QPalette tema = Colori::palette(false);
    tema.setColor(QPalette::Highlight, QColor(200, 0, 120));
    EXPECT_EQ(Colori::colore(Colori::blu, tema), QColor(0, 122, 255));
    EXPECT_EQ(Colori::colore(Colori::blu, Colori::palette(true)), QColor(10, 132, 255));
}

} // namespace
} // namespace orvanto
