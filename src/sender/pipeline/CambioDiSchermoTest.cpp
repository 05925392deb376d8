#include "sender/pipeline/CambioDiSchermo.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(CambioDiSchermo, DistanceFromTheSharedEdge) {
    const Cornice sinistra{0, 0, 1024, 768}, virtuale{1024, 0, 640, 480};
    struct Case {
        const char* what;
        Punto punto;
        Cornice prima, ora;
        std::optional<double> distanza;
    };
    const Case cases[] = {
        {"left 3 px before the right edge", {1021, 100}, sinistra, virtuale, 3.0},
        {"back from the right one to the left one", {1030, 100}, virtuale, sinistra, 6.0},
        {"below the shared part of the edge", {1020, 600}, sinistra, virtuale, std::hypot(4.0, 120.0)},
        {"from the lower monitor up (X11 top edge)", {50, 770}, {0, 768, 800, 600}, {0, 0, 1024, 768}, 2.0},
        {"from the upper monitor down", {50, 760}, {0, 0, 1024, 768}, {0, 768, 800, 600}, 8.0},
        {"a gap within the tolerance", {1021, 10}, sinistra, {1025, 0, 640, 480}, 3.0},
        {"a gap beyond it", {1021, 10}, sinistra, {1026, 0, 640, 480}, std::nullopt},
        {"touching at a corner only", {1020, 760}, sinistra, {1024, 768, 640, 480}, std::nullopt},
        {"the same rectangle (mirrors)", {10, 10}, sinistra, sinistra, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto distanza = CambioDiSchermo::distanzaDalBordo(c.punto, c.prima, c.ora);
        ASSERT_EQ(distanza.has_value(), c.distanza.has_value());
        if (distanza) {
            EXPECT_NEAR(*distanza, *c.distanza, 1e-9);
        }
    }
}

TEST(CambioDiSchermo, CrossingLines) {
    const CambioDiSchermo verso{true, 7, 42, {1021, 300}, {1024, 301}};
    EXPECT_EQ(verso.riga(42, 3.0, std::nullopt, 12.4, 0),
              "🖱 puntatore: dallo schermo 7 allo schermo virtuale 42 · ultimo punto sullo schermo di "
              "prima (1021,300) "
              "a 3 pt dal bordo comune · primo punto (1024,301) · passo 3 pt · nessuna riconfigurazione "
              "degli schermi "
              "da quando il cursore è partito (12 s fa)");

    const CambioDiSchermo via{false, 9, 7, {100.4, 200.6}, {1500, 200}};
    EXPECT_EQ(
        via.riga(42, std::nullopt, 125.0, 4000.0, 3),
        "🖱 puntatore: ⚠️ SALTO dallo schermo virtuale 42 (in duplicazione: sotto il puntatore lo "
        "schermo 9) "
        "allo schermo 7 · ultimo punto sul virtuale (100,201) nessun bordo comune fra i due schermi · primo "
        "punto (1500,200) · passo 1400 pt · ultima riconfigurazione degli schermi 2 min fa · (3 passaggi non "
        "scritti dall'ultima riga scritta)");

    EXPECT_NE(verso.riga(42, 100.0, 1.0, 1.0, 0).find("puntatore: dallo"), std::string::npos)
        << "100 pt is no jump";
    EXPECT_NE(verso.riga(42, 100.5, 1.0, 1.0, 0).find("⚠️ SALTO"), std::string::npos);
}

TEST(CambioDiSchermo, DurationsInSecondsMinutesAndHours) {
    const std::pair<double, const char*> cases[] = {
        {-4.0, "0 s"},       {0.4, "0 s"},          {119.4, "119 s"},      {119.5, "2 min"},
        {7199.0, "119 min"}, {7200.0, "2 h 0 min"}, {7261.0, "2 h 1 min"}, {90061.0, "25 h 1 min"},
    };
    for (auto [secondi, testo] : cases)
        EXPECT_EQ(CambioDiSchermo::durata(secondi), testo) << secondi;
}

} // namespace
} // namespace orvanto
