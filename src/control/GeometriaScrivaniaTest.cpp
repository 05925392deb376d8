#include "control/BordoDiUscita.hpp"
#include "control/GeometriaScrivania.hpp"

#include "foundation/L10n.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

namespace orvanto {
namespace {

namespace G = GeometriaScrivania;
using Schermi = std::vector<Rettangolo>;

const Rettangolo cento{0, 0, 100, 100};
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Steps are fractions of the delta: their sum may differ in the last bits.
testing::AssertionResult vicini(Punto atteso, Punto avuto) {
    if (std::abs(atteso.x - avuto.x) < 1e-9 && std::abs(atteso.y - avuto.y) < 1e-9) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << atteso.testo() << ", got (" << avuto.x << ", " << avuto.y << ")";
}

TEST(GeometriaScrivania, APointIsOnAScreenUpToOnePointInsideItsFarEdges) {
    struct Caso {
        Punto punto;
        bool su;
    };
    for (auto [punto, su] : {Caso{{99, 50}, true}, Caso{{99.5, 50}, false}, Caso{{100, 50}, false},
                             Caso{{0, 0}, true}, Caso{{-0.1, 0}, false}, Caso{{50, 99}, true}, Caso{{50, 99.01}, false}})
        EXPECT_EQ(G::contiene(punto, cento), su) << punto.testo();
    EXPECT_FALSE(G::contieneAlcuno({1, 1}, {}));
    const Schermi due{{0, 0, 100, 100}, {100, 0, 50, 50}};
    EXPECT_TRUE(G::contieneAlcuno({120, 10}, due));
    EXPECT_FALSE(G::contieneAlcuno({120, 60}, due)) << "below the small screen, beside the tall one";
}

TEST(GeometriaScrivania, ClampingKeepsOnePointInsideTheFarEdges) {
    EXPECT_EQ(G::bloccaDentro({150, -20}, cento), (Punto{99, 0}));
    EXPECT_EQ(G::bloccaDentro({-5, 300}, {10, 20, 30, 40}), (Punto{10, 59}));
    EXPECT_EQ(G::bloccaDentro({-5, 5}, {10, 0, 0.5, 100}), (Punto{9.5, 5})) << "narrower than a point: its right limit";
}

TEST(GeometriaScrivania, TheUnionOfNoScreenIsTheZeroRectangle) {
    EXPECT_EQ(G::unione({}), (Rettangolo{}));
    EXPECT_EQ(G::unione(Schermi{{5, 6, 7, 8}}), (Rettangolo{5, 6, 7, 8}));
    EXPECT_EQ(G::unione(Schermi{{0, 0, 100, 100}, {100, 0, 50, 50}}), (Rettangolo{0, 0, 150, 100}));
    EXPECT_EQ(G::unione(Schermi{{0, 0, 10, 10}, {-20, 30, 5, 5}}), (Rettangolo{-20, 0, 30, 35}));
}

TEST(GeometriaScrivania, TheScreenOfAPointIsTheFirstHoldingItElseTheFirst) {
    const Schermi schermi{{0, 0, 100, 100}, {100, 0, 100, 100}, {100, 0, 100, 100}};
    EXPECT_EQ(G::schermoDi({150, 5}, schermi), schermi[1]);
    EXPECT_EQ(G::schermoDi({100, 5}, schermi), schermi[1]) << "the first column of a screen is its own";
    EXPECT_EQ(G::schermoDi({500, 500}, Schermi{{100, 0, 10, 10}, {0, 0, 10, 10}}), (Rettangolo{100, 0, 10, 10}));
    EXPECT_EQ(G::schermoDi({5, 5}, {}), std::nullopt);
}

TEST(GeometriaScrivania, MovingFollowsThePathAcrossAndAlongTheScreens) {
    struct Caso {
        const char* come;
        Punto da;
        double dx, dy;
        Schermi schermi;
        Punto a;
    };
    const Schermi affiancati{{0, 0, 100, 100}, {100, 0, 100, 100}};
    // A tall screen beside a short one: what passes below the short one's
    // bottom stops on it or slides along the tall one.
    const Schermi scalino{{0, 0, 100, 200}, {100, 0, 100, 100}};
    const std::vector<Caso> casi{
        {"within one screen", {10, 10}, 20, 0, {cento}, {30, 10}},
        {"stopped at the right limit", {10, 10}, 200, 0, {cento}, {99, 10}},
        {"stopped at the top limit", {10, 10}, 0, -50, {cento}, {10, 0}},
        {"slides down the right edge", {95, 50}, 10, 10, {cento}, {99, 60}},
        {"slides along the bottom edge", {50, 95}, 10, 10, {cento}, {60, 99}},
        {"onto the screen beside", {90, 50}, 30, 0, affiancati, {120, 50}},
        {"back onto the first", {120, 50}, -30, 0, affiancati, {90, 50}},
        {"stops on the short screen's bottom", {90, 90}, 30, 30, scalino, {120, 99}},
        {"below the short screen, slides down the tall one", {90, 95}, 30, 30, scalino, {99, 125}},
        {"from outside every screen, onto the first", {300, 300}, 1, 1, affiancati, {99, 99}},
        {"no delta", {12.5, 7}, 0, 0, affiancati, {12.5, 7}},
    };
    for (const auto& c : casi) EXPECT_TRUE(vicini(c.a, G::sposta(c.da, c.dx, c.dy, c.schermi))) << c.come;
}

TEST(GeometriaScrivania, AnUnmeasurableDeltaOrNoScreenLeavesThePoint) {
    for (auto [dx, dy] : {std::pair{inf, 0.0}, {0.0, -inf}, {nan, 1.0}, {1.0, nan}, {1e200, 1e200}})
        EXPECT_EQ(G::sposta({10, 10}, dx, dy, Schermi{cento}), (Punto{10, 10})) << dx << ", " << dy;
    EXPECT_EQ(G::sposta({10, 10}, 5, 5, {}), (Punto{10, 10}));
}

// Steps are at most 8 points long, and there are never more than 4000 of
// them: how far a step reaches shows in which gap between two screens it
// jumps.
TEST(GeometriaScrivania, StepsAreEightPointsLongUpToFourThousandOfThem) {
    struct Caso {
        double dx;
        double varco;
        bool attraversa;
    };
    for (auto [dx, varco, attraversa] : {Caso{1000, 7, true}, Caso{1000, 8, false}, Caso{100000, 24, true},
                                         Caso{100000, 25, false}, Caso{32008, 7.001, true}}) {
        const Schermi schermi{{0, 0, 100, 100}, {100 + varco, 0, 1e6, 100}};
        const Punto arrivo = G::sposta({99, 50}, dx, 0, schermi);
        EXPECT_EQ(arrivo.x > 100, attraversa) << "delta " << dx << ", gap " << varco << ": " << arrivo.testo();
    }
}

TEST(BordoDiUscita, RawTextsAndTheirWords) {
    EXPECT_EQ(BordoDiUscita::fromRawValue("destro"), BordoDiUscita::destro);
    EXPECT_EQ(BordoDiUscita::fromRawValue("sinistro"), BordoDiUscita::sinistro);
    for (const char* altro : {"Destro", "", "destro ", "right"}) EXPECT_EQ(BordoDiUscita::fromRawValue(altro), std::nullopt) << altro;
    for (BordoDiUscita b : {BordoDiUscita::destro, BordoDiUscita::sinistro}) EXPECT_EQ(BordoDiUscita::fromRawValue(b.rawValue()), b);
    EXPECT_EQ(BordoDiUscita(BordoDiUscita::sinistro).descrizione(), L10n::text("pc.pass.edge.left"));
    EXPECT_NE(BordoDiUscita(BordoDiUscita::sinistro).descrizione(), "pc.pass.edge.left");
    EXPECT_NE(BordoDiUscita(BordoDiUscita::destro).descrizione(), BordoDiUscita(BordoDiUscita::sinistro).descrizione());
    EXPECT_EQ((std::unordered_set<BordoDiUscita>{BordoDiUscita::destro, BordoDiUscita::destro}.size()), 1u);
}

} // namespace
} // namespace orvanto
