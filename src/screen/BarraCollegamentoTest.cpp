#include "screen/BarraCollegamento.hpp"

#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/MovimentoRidotto.hpp"
#include "screen/PannelliRegistrati.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Stato = BarraCollegamento::Stato;

class Barra : public ::testing::Test {
protected:
    void TearDown() override { MovimentoRidotto::chiesto = [] { return false; }; }

    void avanza(Clock::Duration quanto) {
        clock.advance(quanto);
        coda.drain();
    }
    // One countdown tick of 0.1 s.
    void scatto() { avanza(100ms); }
    std::string conto(int n) { return L10n::format("sc.arrivo.tra", {std::to_string(n)}); }

    ManualClock clock;
    MainQueue coda{clock};
    std::shared_ptr<VistaBarraRegistrata::Stato> vista = std::make_shared<VistaBarraRegistrata::Stato>();
    std::unique_ptr<BarraCollegamento> barra =
        std::make_unique<BarraCollegamento>("Studio", std::make_unique<VistaBarraRegistrata>(vista), coda);
    int annullati = 0, confermati = 0;
};

TEST_F(Barra, ShortCountsLastTenTicks) {
    for (int secondi : {0, 1}) {
        confermati = 0;
        barra->avviaConto(secondi, [&] { ++annullati; }, [&] { ++confermati; });
        EXPECT_EQ(vista->riga->testo, conto(1));
        for (int i = 0; i < 9; ++i) scatto();
        EXPECT_EQ(confermati, 0) << secondi << " s";
        scatto();
        EXPECT_EQ(confermati, 1) << secondi << " s";
    }
}

TEST_F(Barra, FiveSecondsCountDownAndTheFiftiethTickConfirmsOnceShowingOne) {
    barra->avviaConto(5, [&] { ++annullati; }, [&] { ++confermati; });
    EXPECT_TRUE(vista->visibile && vista->attiva) << "the countdown takes the focus";
    EXPECT_EQ(vista->titolo, L10n::format("sc.arrivo.titolo", {"Studio"}));
    ASSERT_EQ(vista->annunci.size(), 1u);
    EXPECT_EQ(vista->annunci[0], std::pair(L10n::format("sc.arrivo.titolo", {"Studio"}) + ". " + conto(5), true));
    EXPECT_EQ(vista->riga->bottone, L10n::text("sc.arrivo.ora"));
    std::vector<std::string> mostrati{vista->riga->testo};
    for (int i = 0; i < 50; ++i) {
        scatto();
        if (vista->riga->testo != mostrati.back()) mostrati.push_back(vista->riga->testo);
        if (i < 49) {
            EXPECT_EQ(confermati, 0) << "tick " << i + 1;
        }
    }
    EXPECT_EQ(mostrati, (std::vector{conto(5), conto(4), conto(3), conto(2), conto(1)}));
    EXPECT_EQ(confermati, 1);
    EXPECT_NEAR(vista->linee.back(), 0.0, 1e-9) << "the line ran down";
    for (int i = 0; i < 20; ++i) scatto();
    EXPECT_EQ(confermati, 1);
    EXPECT_EQ(annullati, 0);
}

TEST_F(Barra, TheCountdownTakesOneAnswer) {
    barra->avviaConto(5, [&] { ++annullati; }, [&] { ++confermati; });
    vista->riga->suCroce();  // Escape
    vista->riga->suBottone(); // Return
    EXPECT_EQ(annullati, 1);
    EXPECT_EQ(confermati, 0);
    for (int i = 0; i < 60; ++i) scatto();
    EXPECT_EQ(confermati, 0) << "the end of the count is no second answer";
}

TEST_F(Barra, ARepeatedConnectingTextAnnouncesOnceAndANewOneOnlyItself) {
    barra->avviaConto(5, [] {}, [] {});
    vista->annunci.clear();
    barra->mostraCollegamento("Collegamento");
    barra->mostraCollegamento("Collegamento");
    barra->mostraCollegamento("Cattura");
    EXPECT_EQ(vista->annunci, (std::vector<std::pair<std::string, bool>>{{"Studio. Collegamento", false},
                                                                         {"Cattura", false}}));
    EXPECT_EQ(vista->riga->testo, "Cattura");
}

TEST_F(Barra, ARetryAfterAnErrorShowsItsProgressAtOnce) {
    barra->avviaConto(5, [] {}, [] {});
    barra->mostraErrore("Non riesco", "dettaglio", std::nullopt, std::nullopt, {});
    EXPECT_FALSE(vista->linea);
    barra->mostraCollegamento("Di nuovo", 0.4);
    EXPECT_TRUE(vista->linea);
    EXPECT_FALSE(barra->linea().inMovimento());
    EXPECT_DOUBLE_EQ(barra->linea().frazione(), 0.4);
    barra->mostraCollegamento("Di nuovo", 0.8);
    EXPECT_TRUE(barra->linea().inMovimento()) << "within the connecting state the line glides";
}

TEST_F(Barra, AnErrorAnnouncesItsTextsAndFocusesItsDefaultCommand) {
    barra->riporta();
    int premuti = 0;
    barra->mostraErrore("Titolo", "Dettaglio", "Nota", std::nullopt, {{"Chiudi", true, [&] { ++premuti; }}});
    EXPECT_TRUE(vista->attiva);
    EXPECT_EQ(vista->annunci.back(), (std::pair<std::string, bool>("Titolo. Dettaglio. Nota", true)));
    EXPECT_EQ(vista->cornice.altezza, vista->altezzaScheda) << "the card keeps its own height";
    vista->scheda->comandi[0].azione();
    EXPECT_EQ(premuti, 1);
    EXPECT_EQ(barra->stato(), Stato::errore) << "without restaSola the card stays";
    barra->restaSola = true;
    vista->scheda->comandi[0].azione();
    EXPECT_EQ(barra->stato(), Stato::chiusa);
    EXPECT_FALSE(vista->visibile);
}

// A command may end what owns the bar, the bar with it (a stop from the
// card): what the bar does after a command must not touch it then.
TEST_F(Barra, ACommandThatLetsTheBarGoLeavesItAlone) {
    barra->riporta();
    barra->restaSola = true;
    int premuti = 0;
    barra->mostraErrore("Titolo", "Dettaglio", "Nota", std::nullopt, {{"Chiudi", true, [&] {
                                                                         ++premuti;
                                                                         barra.reset();
                                                                     }}});
    const auto azione = vista->scheda->comandi[0].azione;
    azione();
    EXPECT_EQ(premuti, 1);
    EXPECT_EQ(barra, nullptr);
    azione();
    EXPECT_EQ(premuti, 1) << "a bar that is gone runs none of its commands";
}

TEST_F(Barra, ASuccessFollowedByAnotherStateWithinItsDelayStaysOpen) {
    barra->riporta();
    barra->mostraCollegamento("Collegamento");
    barra->mostraRiuscito("Collegato", 1.5);
    EXPECT_TRUE(vista->riga->spunta);
    avanza(1s);
    barra->mostraCollegamento("Di nuovo");
    avanza(1s);
    EXPECT_EQ(barra->stato(), Stato::collegamento);
    EXPECT_TRUE(vista->dissolvenze.empty());

    barra->mostraRiuscito("Collegato", 1.5);
    avanza(1500ms);
    EXPECT_EQ(barra->stato(), Stato::chiusa);
    EXPECT_EQ(vista->dissolvenze.size(), 1u);
}

TEST_F(Barra, TheCancelledCardClosesItselfAtThreeSeconds) {
    barra->riporta();
    barra->mostraAnnullato("Annullata", "Chiudi");
    EXPECT_EQ(vista->scheda->comandi.size(), 1u);
    EXPECT_TRUE(vista->scheda->comandi[0].predefinito);
    avanza(2900ms);
    EXPECT_EQ(barra->stato(), Stato::annullato);
    avanza(100ms);
    EXPECT_EQ(barra->stato(), Stato::chiusa);
}

TEST_F(Barra, AFadeEndsAtItsEndOrAtSixTenthsOnlyForItsOwnRound) {
    barra->riporta();
    barra->chiudi(true);
    ASSERT_EQ(vista->dissolvenze.size(), 1u);
    EXPECT_TRUE(vista->visibile) << "fading";
    vista->dissolvenze[0]();
    EXPECT_FALSE(vista->visibile);

    barra->riporta();
    barra->chiudi(true);
    avanza(599ms);
    EXPECT_TRUE(vista->visibile);
    avanza(1ms);
    EXPECT_FALSE(vista->visibile) << "the safety when the fade never reports its end";

    barra->riporta();
    barra->chiudi(true);
    barra->avviaConto(5, [] {}, [] {});
    vista->dissolvenze.back()();
    avanza(600ms);
    EXPECT_TRUE(vista->visibile) << "a new state outlives the old fade";
}

TEST_F(Barra, AClosedBarShownAgainWithinItsFadeStaysShown) {
    barra->riporta();
    barra->chiudi(true);
    ASSERT_EQ(vista->dissolvenze.size(), 1u);
    barra->riporta();
    vista->dissolvenze[0]();
    EXPECT_TRUE(vista->visibile) << "the fade's end";
    avanza(600ms);
    EXPECT_TRUE(vista->visibile) << "the safety after it";
}

TEST_F(Barra, ReducedMotionClosesUnfaded) {
    MovimentoRidotto::chiesto = [] { return true; };
    barra->riporta();
    barra->chiudi(true);
    EXPECT_TRUE(vista->dissolvenze.empty());
    EXPECT_FALSE(vista->visibile);
}

TEST_F(Barra, WhatIsAnnouncedWhileHiddenComesOnRiporta) {
    barra->mostraCollegamento("Collegamento");
    EXPECT_TRUE(vista->annunci.empty());
    barra->riporta();
    EXPECT_TRUE(vista->visibile);
    EXPECT_FALSE(vista->attiva) << "shown without taking the focus";
    EXPECT_EQ(vista->annunci, (std::vector<std::pair<std::string, bool>>{{"Studio. Collegamento", false}}));
    barra->riporta();
    EXPECT_EQ(vista->annunci.size(), 1u) << "said once";
}

TEST_F(Barra, TheCrossLeavesOnlyWhileConnectingWithACallback) {
    int uscite = 0;
    barra->mostraCollegamento("Collegamento");
    EXPECT_FALSE(vista->croceAttiva);
    barra->impostaSuAnnulla([&] { ++uscite; });
    EXPECT_TRUE(vista->croceAttiva);
    vista->riga->suCroce();
    EXPECT_EQ(uscite, 1);
    auto croce = vista->riga->suCroce;
    barra->mostraRiuscito("Fatto", 1.5);
    croce();
    EXPECT_EQ(uscite, 1);
}

TEST(BarraPosto, PlacementAmongScreens) {
    const SchermoVisibile primo{7, {0, 27, 1920, 1053}}, secondo{9, {1920, 0, 1280, 1024}};
    struct Caso {
        std::vector<SchermoVisibile> schermi;
        std::uint32_t escluso;
        std::optional<Rettangolo> atteso;
    };
    const Caso casi[] = {
        {{primo}, 0, Rettangolo{750, 43, 420, 56}},
        {{primo, secondo}, 0, Rettangolo{750, 43, 420, 56}},
        {{primo, secondo}, 7, Rettangolo{2350, 16, 420, 56}},
        {{primo}, 7, Rettangolo{750, 43, 420, 56}},
        {{primo, {7, secondo.visibile}}, 7, Rettangolo{750, 43, 420, 56}},
        {{{1, {0, 0, 1001, 800}}}, 0, Rettangolo{291, 16, 420, 56}},
        {{}, 0, std::nullopt},
    };
    for (const auto& c : casi)
        EXPECT_EQ(BarraCollegamento::bersaglio(c.schermi, c.escluso, 56), c.atteso)
            << c.schermi.size() << " screens, excluded " << c.escluso;
}

} // namespace
} // namespace orvanto
