#include "screen/PassiCollegamento.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using S = PassiCollegamento::StepState;

class Passi : public ::testing::Test {
protected:
    void SetUp() override { passi.mostra({"rete", "ricerca", "collegamento", "decoder", "flusso"}); }
    PassiCollegamento passi{PassiCollegamento::Lato::schermo};
};

TEST_F(Passi, AFailedStepFreezesTheListUntilTheNextStart) {
    passi.segna(0, S::completed);
    passi.impostaTesto(1, "nessun sender");
    passi.segna(1, S::failed);
    passi.segna(1, S::completed);
    passi.segna(2, S::inProgress);
    EXPECT_EQ(passi.stato(1), S::failed);
    EXPECT_EQ(passi.stato(2), S::pending) << "ignored after an error";
    EXPECT_EQ(passi.testo(1), "nessun sender");
    EXPECT_TRUE(passi.inErrore());

    passi.chiudi();
    EXPECT_FALSE(passi.chiusa()) << "an error stays until acted upon";

    passi.mostra({"a", "b"});
    EXPECT_FALSE(passi.inErrore());
    EXPECT_EQ(passi.testo(1), "") << "a fresh list";
    passi.segna(1, S::completed);
    EXPECT_EQ(passi.stato(1), S::completed);
    passi.chiudi();
    EXPECT_TRUE(passi.chiusa());
}

TEST_F(Passi, OnceConnectedNothingChangesAndOutOfRangeIsIgnored) {
    for (int i : {-1, 5, 99}) {
        passi.segna(i, S::failed);
        passi.impostaTesto(i, "x");
        EXPECT_EQ(passi.stato(i), S::pending);
        EXPECT_EQ(passi.testo(i), "");
    }
    EXPECT_FALSE(passi.inErrore());
    passi.segna(4, S::completed);
    passi.collegato(1.5);
    passi.segna(4, S::failed);
    EXPECT_EQ(passi.stato(4), S::completed);
    EXPECT_TRUE(passi.connesso());
}

TEST_F(Passi, TheLastErrorKeepsItsActionsAndComesBack) {
    EXPECT_FALSE(passi.ultimoErrore());
    int riprove = 0;
    passi.mostraErrore(true, 15, [] {}, [] {}, [&] { ++riprove; });
    ASSERT_TRUE(passi.ultimoErrore());
    EXPECT_TRUE(passi.ultimoErrore()->filtri);
    EXPECT_EQ(passi.ultimoErrore()->secondi, 15);
    passi.ultimoErrore()->riprova();
    EXPECT_EQ(riprove, 1);

    passi.mostra({"a"});
    EXPECT_FALSE(passi.inErrore());
    passi.ripetiUltimoErrore();
    EXPECT_TRUE(passi.inErrore());
}

} // namespace
} // namespace orvanto
