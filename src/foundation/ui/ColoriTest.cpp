#include "foundation/ui/Colori.hpp"

#include "support/Contrasto.hpp"

#include <QPalette>
#include <gtest/gtest.h>

#include <string>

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
    EXPECT_EQ(Colori::colore(Colori::blu, tema), QColor(0, 98, 214));
    EXPECT_EQ(Colori::colore(Colori::blu, Colori::palette(true)), QColor(64, 156, 255));
}

// Every colour text or a symbol is drawn in, against each background it is
// drawn on, reads at 4.5:1 in light and dark: the status colours on the
// window and on cards, disabled text included (a setting that does not
// apply now is still read, to learn why).
TEST(Colori, TextAndSymbolColoursReachFourAndAHalfToOneOnTheirBackgrounds) {
    for (bool scuro : {false, true}) {
        const QPalette p = Colori::palette(scuro);
        const struct {
            std::string cosa;
            QColor testo;
            QColor sfondo;
        } casi[] = {
            {"label on window", Colori::colore(Colori::etichetta, p), p.color(QPalette::Window)},
            {"secondary on window", Colori::colore(Colori::etichettaSecondaria, p), p.color(QPalette::Window)},
            {"secondary on card", Colori::colore(Colori::etichettaSecondaria, p), p.color(QPalette::Base)},
            {"secondary on alternate rows", Colori::colore(Colori::etichettaSecondaria, p), p.color(QPalette::AlternateBase)},
            {"tertiary on window", Colori::colore(Colori::etichettaTerziaria, p), p.color(QPalette::Window)},
            {"tertiary on card", Colori::colore(Colori::etichettaTerziaria, p), p.color(QPalette::Base)},
            {"red on window", Colori::colore(Colori::rosso, p), p.color(QPalette::Window)},
            {"red on card", Colori::colore(Colori::rosso, p), p.color(QPalette::Base)},
            {"green on window", Colori::colore(Colori::verde, p), p.color(QPalette::Window)},
            {"green on card", Colori::colore(Colori::verde, p), p.color(QPalette::Base)},
            {"orange on window", Colori::colore(Colori::arancione, p), p.color(QPalette::Window)},
            {"orange on card", Colori::colore(Colori::arancione, p), p.color(QPalette::Base)},
            {"blue on window", Colori::colore(Colori::blu, p), p.color(QPalette::Window)},
            {"blue on card", Colori::colore(Colori::blu, p), p.color(QPalette::Base)},
            {"accent on window", Colori::colore(Colori::accento, p), p.color(QPalette::Window)},
            {"accent on card", Colori::colore(Colori::accento, p), p.color(QPalette::Base)},
            {"selected text", p.color(QPalette::HighlightedText), p.color(QPalette::Highlight)},
            {"button text", p.color(QPalette::ButtonText), p.color(QPalette::Button)},
            {"placeholder", p.color(QPalette::PlaceholderText), p.color(QPalette::Base)},
            {"tool tip", p.color(QPalette::ToolTipText), p.color(QPalette::ToolTipBase)},
            {"disabled label on window", p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Window)},
            {"disabled label on card", p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Base)},
            {"disabled field text", p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Disabled, QPalette::Base)},
            {"disabled button text", p.color(QPalette::Disabled, QPalette::ButtonText), p.color(QPalette::Disabled, QPalette::Button)},
        };
        for (const auto& caso : casi)
            EXPECT_GE(Contrasto::di(caso.testo, caso.sfondo), 4.5) << (scuro ? "dark: " : "light: ") << caso.cosa;
    }
}

} // namespace
} // namespace orvanto
