#include "screen/GrandezzeIOS.hpp"

#include "foundation/L10n.hpp"
#include "support/IsolatedSettings.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using G = GrandezzaSchermo;
using Panel = std::pair<double, double>;

class GrandezzeIOSTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { isolateSettings(); }
};

std::vector<std::string> valori(const GrandezzeIOS& g) {
    std::vector<std::string> v;
    for (const auto& voce : g.voci) v.push_back(voce.valore);
    return v;
}

TEST_F(GrandezzeIOSTest, NoPanelNoRow) { EXPECT_EQ(GrandezzeIOS::calcola(std::nullopt, 3, "ipad-1"), std::nullopt); }

TEST_F(GrandezzeIOSTest, ThreeChoicesOnlyWhenAnnounced) {
    struct Caso {
        std::optional<int> scelte;
        std::vector<std::string> valori;
        std::string nota;
    };
    const Caso casi[] = {
        {3, {"normale", "grande", "moltoGrande"}, "sc.dispositivo.ios.grandezza.nota"},
        {2, {"normale", "grande"}, "sc.dispositivo.ios.grandezza.nota.iphone"},
        {std::nullopt, {"normale", "grande"}, "sc.dispositivo.ios.grandezza.nota.iphone"},
        {7, {"normale", "grande"}, "sc.dispositivo.ios.grandezza.nota.iphone"},
    };
    for (const auto& caso : casi) {
        const auto g = GrandezzeIOS::calcola(Panel{2732, 2048}, caso.scelte, "ipad-2");
        ASSERT_TRUE(g);
        EXPECT_EQ(valori(*g), caso.valori);
        EXPECT_EQ(g->nota, caso.nota);
    }
}

TEST_F(GrandezzeIOSTest, TitlesCarryTheEnlargement) {
    const auto g = GrandezzeIOS::calcola(Panel{2732, 2048}, 3, "ipad-3");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->voci[0].titolo, L10n::text("sc.dispositivo.ios.grandezza.normale"));
    EXPECT_EQ(g->voci[2].titolo, G(G::moltoGrande).etichettaConIngrandimento(2732, 2048));
    EXPECT_NE(g->voci[2].titolo.find("(+"), std::string::npos) << g->voci[2].titolo;
}

TEST_F(GrandezzeIOSTest, StoredSizeSelectedOrTheLastAllowed) {
    G::salva(G::moltoGrande, "ipad-4");
    EXPECT_EQ(GrandezzeIOS::calcola(Panel{2732, 2048}, 3, "ipad-4")->selezionata, 2u);
    // Not offered by a device of two choices: the last one it offers.
    EXPECT_EQ(GrandezzeIOS::calcola(Panel{2732, 2048}, 2, "ipad-4")->selezionata, 1u);
    G::salva(G::normale, "ipad-4");
    EXPECT_EQ(GrandezzeIOS::calcola(Panel{2732, 2048}, 2, "ipad-4")->selezionata, 0u);
}

} // namespace
} // namespace orvanto
