#include "sender/pipeline/GiudizioCursoreVideo.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(GiudizioCursoreVideoTest, FirstMatchingRuleWins) {
    const std::string ferma = "mano ferma — niente da dire";
    const std::string sostituito = "encoder sostituito in questa finestra — misura non confrontabile";
    const std::string segue = "il video segue la mano ✓";
    const std::string nonArrivano = "⚠️ catturati sì, ma non arrivano tutti a destinazione";
    const std::string nonSegue = "⚠️ il cursore si muove e il video non segue";
    auto senzaNovita = [](const char* rate) {
        return std::string("lo schermo cambia meno del cursore (") + rate +
               "/s senza novità per la cattura X11): spedito tutto quello che è cambiato";
    };
    struct Case {
        bool sostituito;
        double cursore, accettati, codificati, senzaNovita, tetto;
        std::string atteso;
    };
    const Case cases[] = {
        {true, 4.9, 0, 0, 0, 0, ferma},
        {true, 5, 0, 0, 0, 0, sostituito},
        {false, 20, 0, 14, 0, 0, segue},          // 14 is the threshold itself
        {false, 20, 0, 13.9, 0, 0, nonSegue},
        {false, 60, 0, 21, 0, 30, segue},         // a cap below the pointer's rate sets the base
        {false, 20, 0, 8, 0, 30, nonSegue},       // a cap above it does not
        {false, 20, 14, 5, 0, 0, nonArrivano},    // captured enough, not encoded
        {false, 20, 10, 9, -1, 0, nonSegue},      // a negative no-news count is a broken measure
        {false, 20, 10, 9, 3, 0, nonSegue},       // 10 + 3 below 14
        {false, 20, 10, 5, 6, 0, nonArrivano},    // 5 below 7 and 5 behind
        {false, 20, 10, 8.5, 6, 0, senzaNovita("6")}, // 8.5 is above 7: all that changed went out
        {false, 20, 2, 0.5, 13, 0, senzaNovita("13")},  // 1.5 behind is less than 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursore << " " << c.accettati << " " << c.codificati << " "
                                        << c.senzaNovita << " " << c.tetto);
        EXPECT_EQ(GiudizioCursoreVideo::giudica(c.sostituito, c.cursore, c.accettati, c.codificati, c.senzaNovita,
                                                c.tetto),
                  c.atteso);
    }
}

} // namespace
} // namespace orvanto
