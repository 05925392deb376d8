#include "mirror/GeometriaSpecchio.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

// Round shares, so that the expected rectangles can be worked out by hand.
ModelloSpecchio tondo(TaccaSpecchio tacca = TaccaSpecchio::tacca, bool tastoHome = false) {
    ModelloSpecchio m;
    m.tacca = tacca;
    m.raggio = 0.1;
    m.lati = 0.05;
    m.sopraSotto = 0.1;
    m.larghezzaTacca = 0.5;
    m.tastoHome = tastoHome;
    m.iPhone = true;
    return m;
}

GeometriaSpecchio calcola(GeometriaSpecchio::Richiesta r) {
    const auto g = GeometriaSpecchio::calcola(r);
    EXPECT_TRUE(g.has_value());
    return g.value_or(GeometriaSpecchio{});
}

TEST(GeometriaSpecchio, PortraitAndLandscapeByHand) {
    // 1000 × 2000 at half of a 1000-point-high screen: a 250 × 500 picture,
    // bezels of 12.5 at the sides and 25 at top and bottom.
    const auto verticale = calcola({1000, 2000, tondo(), 0.5, 2000, 1000, false});
    EXPECT_FALSE(verticale.orizzontale);
    EXPECT_DOUBLE_EQ(verticale.larghezzaFinestra, 283);
    EXPECT_DOUBLE_EQ(verticale.altezzaFinestra, 558);
    EXPECT_EQ(verticale.cornice, (FormaArrotondata{{4, 4, 275, 550}, 37.5}));
    EXPECT_EQ(verticale.schermo, (FormaArrotondata{{16.5, 29, 250, 500}, 25}));
    // The notch hangs from the picture's top edge, 20 points of it over the bezel.
    EXPECT_EQ(verticale.tacca, (FormaArrotondata{{79, 9, 125, 40.5}, 0.45 * 20.5}));
    EXPECT_EQ(verticale.etichetta, (RettangoloSpecchio{32.5, 249, 218, 96}));

    const auto orizzontale = calcola({2000, 1000, tondo(), 0.5, 2000, 1000, false});
    EXPECT_TRUE(orizzontale.orizzontale);
    EXPECT_DOUBLE_EQ(orizzontale.larghezzaFinestra, 558);
    EXPECT_DOUBLE_EQ(orizzontale.altezzaFinestra, 283);
    EXPECT_EQ(orizzontale.schermo, (FormaArrotondata{{29, 16.5, 500, 250}, 25}));
    // On the left edge, centred on its height.
    EXPECT_EQ(orizzontale.tacca, (FormaArrotondata{{9, 79, 40.5, 125}, 0.45 * 20.5}));
    EXPECT_TRUE(orizzontale.tasti.empty());
}

TEST(GeometriaSpecchio, TallBodyShrunkThenWideOneShrunkAgain) {
    // 1000 + 2 × 500 × 0.1 is over 94 % of 1000: the picture loses the excess.
    const auto alta = calcola({1000, 2000, tondo(), 1, 1000, 1000, false});
    EXPECT_DOUBLE_EQ(alta.schermo.rettangolo.altezza, 840);
    EXPECT_DOUBLE_EQ(alta.schermo.rettangolo.larghezza, 420);
    // Then 420 is over 90 % of 400 points of width.
    const auto stretta = calcola({1000, 2000, tondo(), 1, 400, 1000, false});
    EXPECT_DOUBLE_EQ(stretta.schermo.rettangolo.larghezza, 360);
    EXPECT_DOUBLE_EQ(stretta.schermo.rettangolo.altezza, 720);
    // Neither: left as asked.
    const auto giusta = calcola({1000, 2000, tondo(), 0.5, 1000, 1000, false});
    EXPECT_DOUBLE_EQ(giusta.schermo.rettangolo.altezza, 500);
}

TEST(GeometriaSpecchio, DiscSitsOnTheCornerDiagonalOrSixPointsIn) {
    struct Caso {
        const char* nome;
        double raggio;
        bool destraSinistra;
    };
    const Caso casi[] = {{"round corner", 0.14, false},
                         {"round corner, right to left", 0.14, true},
                         {"small corner", 0.02, false},
                         {"square corner, right to left", 0, true}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        auto m = tondo();
        m.raggio = caso.raggio;
        const auto g = calcola({1000, 2000, m, 0.5, 2000, 1000, caso.destraSinistra});
        const auto& s = g.schermo.rettangolo;
        const auto& d = g.tondo;
        EXPECT_DOUBLE_EQ(d.larghezza, 28);
        EXPECT_DOUBLE_EQ(d.altezza, 28);
        const double r = g.schermo.raggio;
        // The disc's centre from the leading top corner, along each edge.
        const double dx = caso.destraSinistra ? s.destra() - d.centroX() : d.centroX() - s.x;
        const double dy = d.centroY() - s.y;
        if (r < 20) {
            EXPECT_GE(dx, 20);
            EXPECT_LT(dx, 21);
            EXPECT_GE(dy, 20);
            EXPECT_LT(dy, 21);
        } else {
            // On the diagonal, its edge 6 points inside the rounding (whole points: within one).
            EXPECT_NEAR(dx, dy, 1);
            const double dalCentro = std::hypot(r - dx, r - dy);
            EXPECT_NEAR(r - dalCentro - 14, 6, 1);
        }
    }
}

TEST(GeometriaSpecchio, ModelsDrawnEitherWayRound) {
    struct Caso {
        int larghezza;
        int altezza;
        bool tacca;
        bool tastoHome;
        std::size_t tasti;
        TaccaSpecchio taccaModello;
    };
    constexpr auto T = TaccaSpecchio::tacca;
    constexpr auto I = TaccaSpecchio::isola;
    constexpr auto N = TaccaSpecchio::nessuna;
    const Caso casi[] = {
        {1170, 2532, true, false, 4, T}, {2532, 1170, true, false, 0, T}, // notch
        {1179, 2556, true, false, 4, I}, {2556, 1179, true, false, 0, I}, // island
        {750, 1334, false, true, 4, N},  {1334, 750, false, true, 0, N},  // home button iPhone
        {1536, 2048, false, true, 0, N}, {2048, 1536, false, true, 0, N}, // iPad
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(std::to_string(caso.larghezza) + " × " + std::to_string(caso.altezza));
        const auto modello = ModelloSpecchio::perMisura(caso.larghezza, caso.altezza);
        EXPECT_EQ(modello.tacca, caso.taccaModello);
        const auto g = calcola({caso.larghezza, caso.altezza, modello, 0.85, 1920, 1080, false});
        const auto& s = g.schermo.rettangolo;
        const auto& c = g.cornice.rettangolo;
        EXPECT_EQ(g.tacca.has_value(), caso.tacca);
        if (g.tacca) {
            const auto& t = g.tacca->rettangolo;
            // A notch reaches over the bezel; an island floats inside the picture.
            const bool sulBordo = modello.tacca == TaccaSpecchio::tacca;
            if (g.orizzontale) {
                EXPECT_NEAR(t.centroY(), s.centroY(), 1e-9);
                EXPECT_LT(t.x, s.x + 0.1 * s.larghezza);
                EXPECT_EQ(t.x < s.x, sulBordo);
            } else {
                EXPECT_NEAR(t.centroX(), s.centroX(), 1e-9);
                EXPECT_LT(t.y, s.y + 0.1 * s.altezza);
                EXPECT_EQ(t.y < s.y, sulBordo);
            }
        }
        EXPECT_EQ(g.tastoHome.has_value(), caso.tastoHome);
        if (g.tastoHome) {
            // In the bezel: below the picture, or right of it when turned.
            if (g.orizzontale) {
                EXPECT_GT(g.tastoHome->x, s.destra());
                EXPECT_LT(g.tastoHome->destra(), c.destra());
            } else {
                EXPECT_GT(g.tastoHome->y, s.sotto());
                EXPECT_LT(g.tastoHome->sotto(), c.sotto());
            }
        }
        EXPECT_EQ(g.tasti.size(), caso.tasti);
        for (const auto& tasto : g.tasti) {
            // 2.5 points show beside the body.
            const bool sinistra = tasto.rettangolo.x < c.x;
            EXPECT_DOUBLE_EQ(sinistra ? c.x - tasto.rettangolo.x : tasto.rettangolo.destra() - c.destra(),
                             2.5);
        }
        // Inside the visible frame, with room to spare.
        EXPECT_LE(g.altezzaFinestra - 8, 0.94 * 1080 + 1e-9);
        EXPECT_LE(s.larghezza, 0.9 * 1920 + 1e-9);
    }
}

TEST(GeometriaSpecchio, NothingWithoutAVisibleFrame) {
    EXPECT_FALSE(GeometriaSpecchio::calcola({1170, 2532, tondo(), 0.85, 0, 0, false}).has_value());
}

TEST(GeometriaSpecchio, PanelCoversTheTextAndTheHintRow) {
    const RettangoloSpecchio etichetta{20, 100, 200, 96};
    const auto solo = GeometriaSpecchio::pannello(etichetta, 100, 30, std::nullopt);
    EXPECT_EQ(solo.fondo, (RettangoloSpecchio{58, 92, 124, 46}));
    EXPECT_FALSE(solo.riga.has_value());
    // A text wider than the label is cut to it; the row 8 below, whole points.
    const auto conRiga = GeometriaSpecchio::pannello(etichetta, 500, 30, std::pair{61.0, 21.0});
    EXPECT_EQ(conRiga.riga, (RettangoloSpecchio{90, 138, 61, 21}));
    EXPECT_EQ(conRiga.fondo, (RettangoloSpecchio{8, 92, 224, 75}));
}

} // namespace
} // namespace orvanto
