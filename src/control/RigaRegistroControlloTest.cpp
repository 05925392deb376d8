#include "control/RigaRegistroControllo.hpp"

#include <gtest/gtest.h>
#include <string>

namespace orvanto {
namespace {

namespace R = RigaRegistroControllo;

const std::string punti = "\u2022\u2022\u2022\u2022\u2022\u2022";

struct Redazione {
    std::string messaggio;
    std::string nome;
    std::string atteso;
};

class Redigi : public testing::TestWithParam<Redazione> {};

TEST_P(Redigi, nascondeCodiceENomeSoloDoveStannoDaSoli) {
    EXPECT_EQ(R::redigi(GetParam().messaggio, GetParam().nome), GetParam().atteso);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, Redigi,
    testing::Values(
        // Six digits standing alone, and what is not a code.
        Redazione{"Codice 482913 da confrontare", "", "Codice " + punti + " da confrontare"},
        Redazione{"482913", "", punti}, Redazione{"fine frase 482913.", "", "fine frase " + punti + "."},
        Redazione{"(482913)", "", "(" + punti + ")"}, Redazione{"numero 4829130", "", "numero 4829130"},
        Redazione{"porta :482913", "", "porta :482913"},
        Redazione{"versione 1.482913", "", "versione 1.482913"},
        Redazione{"482913.5 secondi", "", "482913.5 secondi"}, Redazione{"482913:00", "", "482913:00"},
        Redazione{"due 111111 e 222222", "", "due " + punti + " e " + punti},
        // This computer's name as a whole word only, case kept.
        Redazione{"Mac di Anna è pronto", "Mac di Anna", "questo Mac è pronto"},
        Redazione{"chiede Mac di Anna.", "Mac di Anna", "chiede questo Mac."},
        Redazione{"Mac di Annabella è pronto", "Mac di Anna", "Mac di Annabella è pronto"},
        Redazione{"Mac di Anna2 è pronto", "Mac di Anna", "Mac di Anna2 è pronto"},
        Redazione{"mac di anna è pronto", "Mac di Anna", "mac di anna è pronto"},
        Redazione{"Café, ciao", "Café", "questo Mac, ciao"}, Redazione{"Caféè ciao", "Café", "Caféè ciao"},
        Redazione{"èCafé ciao", "Café", "èCafé ciao"},
        Redazione{"Anna Anna", " Anna\n", "questo Mac questo Mac"},
        // Pattern characters in a name stand for themselves.
        Redazione{"a.b(c)* e aXb(c)", "a.b(c)*", "questo Mac e aXb(c)"},
        Redazione{"nome $1\\E ok", "$1\\E", "nome questo Mac ok"},
        Redazione{"nulla da nascondere", "   ", "nulla da nascondere"},
        // Line breaks become one space each.
        Redazione{"uno\r\ndue\ntre\rquattro", "", "uno due tre quattro"}, Redazione{"a\n\nb", "", "a  b"},
        // The name first, then the code: a code inside the name is hidden once.
        Redazione{"Mac 123456 collegato", "Mac 123456", "questo Mac collegato"}));

TEST(Formatta, aggiungeLeRigheTaciuteSoloQuandoCeNeSono) {
    EXPECT_EQ(R::formatta("acceso", 0), "acceso");
    EXPECT_EQ(R::formatta("acceso", 3), "acceso \u00b7 (3 note non scritte dall'ultima riga scritta)");
}

TEST(DaStampare, soloConsoleEInSessioneOSempre) {
    struct Caso {
        bool console, sempre, inSessione, atteso;
    };
    for (const auto& c :
         {Caso{false, false, false, false}, Caso{false, true, false, false}, Caso{false, false, true, false},
          Caso{false, true, true, false}, Caso{true, false, false, false}, Caso{true, true, false, true},
          Caso{true, false, true, true}, Caso{true, true, true, true}})
        EXPECT_EQ(R::daStampare(c.console, c.sempre, c.inSessione), c.atteso)
            << c.console << c.sempre << c.inSessione;
}

TEST(ContoDaStampare, ogniCinquemilaEventi) {
    for (const auto conto : {5000, 10000, 15000, 200000})
        EXPECT_TRUE(R::contoDaStampare(conto)) << conto;
    for (const auto conto : {200, 4999, 5001, 5200, 9800})
        EXPECT_FALSE(R::contoDaStampare(conto)) << conto;
}

TEST(Tetto, sessantaPerFinestraPoiLaNotaDelleTaciute) {
    R::Tetto tetto(60, 60.0);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(tetto.ammetti(10.0 + i * 0.5), std::pair(true, 0)) << i;
    EXPECT_EQ(tetto.ammetti(50.0), std::pair(false, 0));
    EXPECT_EQ(tetto.ammetti(69.9), std::pair(false, 0));
    // The window opened at 10 s: from 70 s a new one opens and reports the two kept back.
    EXPECT_EQ(tetto.ammetti(70.0), std::pair(true, 2));
    EXPECT_EQ(tetto.ammetti(70.1), std::pair(true, 0));
}

TEST(Tetto, laFinestraSiApreAllaPrimaRigaDopoLaQuiete) {
    R::Tetto tetto(2, 60.0);
    EXPECT_TRUE(tetto.ammetti(100.0).first);
    EXPECT_TRUE(tetto.ammetti(159.0).first);
    EXPECT_FALSE(tetto.ammetti(159.5).first);
    // 500 s later a fresh window, not one aligned to a fixed clock.
    EXPECT_EQ(tetto.ammetti(659.0), std::pair(true, 1));
    EXPECT_TRUE(tetto.ammetti(718.0).first);
    EXPECT_FALSE(tetto.ammetti(718.5).first);
}

} // namespace
} // namespace orvanto
