#include "control/vista/RegolaBandaVista.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace orvanto {
namespace {

TEST(RegolaBandaVista, IsMadeWithinTheFloorAndTheCap) {
    EXPECT_EQ(RegolaBandaVista::crea(500'000, 800'000).banda, 1'000'000);
    EXPECT_EQ(RegolaBandaVista::crea(500'000, 800'000).tetto, 1'000'000);
    EXPECT_EQ(RegolaBandaVista::crea(20'000'000, 16'000'000).banda, 16'000'000);
    EXPECT_EQ(RegolaBandaVista::crea(10'000'000, 16'000'000).banda, 10'000'000);
}

TEST(RegolaBandaVista, CutsFallToTheFloorAndStop) {
    auto r = RegolaBandaVista::crea(10'000'000, 16'000'000);
    std::vector<std::optional<int>> tagli;
    for (int i = 0; i < 8; ++i) tagli.push_back(r.aggiorna(5.0f, 100.0 + 2.0 * i));
    EXPECT_EQ(tagli, (std::vector<std::optional<int>>{7'000'000, 4'900'000, 3'430'000, 2'401'000, 1'680'700,
                                                      1'176'490, 1'000'000, std::nullopt}));
}

TEST(RegolaBandaVista, LossCutsFromTwoPercentAtMostEveryTwoSeconds) {
    struct Caso {
        float perdita;
        double secondaDopo; // a second report this long after the first
        int attesa;
    };
    for (const auto& c : {Caso{2.0f, 0, 7'000'000}, Caso{1.5f, 0, 10'000'000}, Caso{5.0f, 1, 7'000'000},
                          Caso{5.0f, 3, 4'900'000}}) {
        SCOPED_TRACE(testing::Message() << c.perdita << "% then " << c.secondaDopo << " s");
        auto r = RegolaBandaVista::crea(10'000'000, 16'000'000);
        r.aggiorna(c.perdita, 100.0);
        if (c.secondaDopo > 0) r.aggiorna(c.perdita, 100.0 + c.secondaDopo);
        EXPECT_EQ(r.banda, c.attesa);
    }
    // 1.5 % clears the loss-free clock.
    auto r = RegolaBandaVista::crea(1'000'000, 16'000'000);
    r.aggiorna(0.0f, 100.0);
    r.aggiorna(1.5f, 105.0);
    EXPECT_EQ(r.senzaPerditaDa, std::nullopt);
}

TEST(RegolaBandaVista, IncreasesNeedTenLossFreeSecondsAndTenSinceTheCut) {
    auto r = RegolaBandaVista::crea(1'100'000, 1'400'000);
    EXPECT_EQ(r.aggiorna(5.0f, 100.0), 1'000'000);
    EXPECT_EQ(r.aggiorna(0.0f, 101.0), std::nullopt); // starts the loss-free clock
    EXPECT_EQ(r.aggiorna(0.0f, 110.5), std::nullopt); // 10 s since the cut, not yet since loss-free
    EXPECT_EQ(r.aggiorna(0.0f, 111.0), 1'150'000);
    EXPECT_EQ(r.aggiorna(0.0f, 120.0), std::nullopt);
    EXPECT_EQ(r.aggiorna(0.0f, 121.0), 1'322'500);
    EXPECT_EQ(r.aggiorna(0.0f, 131.0), 1'400'000); // the cap
    EXPECT_EQ(r.aggiorna(0.0f, 141.0), std::nullopt);

    // A cut starts the loss-free count again.
    auto s = RegolaBandaVista::crea(2'000'000, 16'000'000);
    s.aggiorna(0.0f, 100.0);
    s.aggiorna(3.0f, 106.0);
    s.aggiorna(0.0f, 107.0);
    EXPECT_EQ(s.aggiorna(0.0f, 112.0), std::nullopt);
    EXPECT_EQ(s.aggiorna(0.0f, 117.0), 1'610'000);
}

} // namespace
} // namespace orvanto
