#include "foundation/L10n.hpp"
#include "screen/PannelliBanco.hpp"

#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Stato = BarraCollegamento::Stato;

class Pannelli : public PannelliBanco {
protected:
    // An arrival from `nome` confirmed with the bar's button.
    std::shared_ptr<BarraCollegamento> arrivoConfermato(const std::string& nome = "Studio") {
        PannelliSchermo::mostraArrivo(nome, 5, [&] { ++annullati; }, [&] { ++confermati; });
        viste.back()->riga->suBottone();
        return PannelliSchermo::barra;
    }
    int annullati = 0, confermati = 0;
};

TEST_F(Pannelli, AConfirmedArrivalBarIsHandedToTheSession) {
    const auto confermata = arrivoConfermato();
    EXPECT_EQ(confermati, 1);
    ASSERT_TRUE(confermata);
    EXPECT_EQ(confermata->stato(), Stato::collegamento);
    EXPECT_EQ(viste.back()->riga->testo, L10n::text("launchwindow.step.connecting"));
    const auto presa = PannelliSchermo::barraPer("Studio");
    EXPECT_EQ(presa, confermata);
    EXPECT_TRUE(presa->presa);
    EXPECT_EQ(viste.size(), 1u) << "one bar from the request to the session";

    avanza(25s);
    EXPECT_EQ(PannelliSchermo::barra, presa) << "a taken bar is not watched away";
}

TEST_F(Pannelli, AnUnconfirmedBarIsReplacedByANewTakenOne) {
    PannelliSchermo::mostraArrivo("Studio", 5, [] {}, [] {});
    const auto inConto = PannelliSchermo::barra;
    const auto nuova = PannelliSchermo::barraPer("Studio");
    EXPECT_NE(nuova, inConto);
    EXPECT_EQ(inConto->stato(), Stato::chiusa);
    EXPECT_FALSE(viste[0]->visibile);
    EXPECT_TRUE(nuova->presa);
    EXPECT_EQ(PannelliSchermo::barra, nuova);
}

TEST_F(Pannelli, AnUnclaimedBarClosesTwentySecondsAfterTheYes) {
    const auto confermata = arrivoConfermato("Studio");
    avanza(19900ms);
    EXPECT_EQ(PannelliSchermo::barra, confermata);
    avanza(100ms);
    EXPECT_FALSE(PannelliSchermo::barra);
    EXPECT_EQ(confermata->stato(), Stato::chiusa);
    ASSERT_EQ(righeCon("si chiude: dopo il sì nessuna sessione l'ha presa in 20 s"), 1u);
    EXPECT_EQ(righeCon("[Schermo] La barra del collegamento con "), 1u);
}

TEST_F(Pannelli, TheWatchLeavesAReplacedBarAlone) {
    arrivoConfermato("Studio");
    arrivoConfermato("Cucina");
    avanza(20s);
    EXPECT_EQ(righeCon("Studio"), 0u) << "the first bar was replaced: its watch does nothing";
    EXPECT_EQ(righeCon("Cucina"), 1u);
}

TEST_F(Pannelli, CancellingTheArrivalClosesAllThenAnswers) {
    int chiusure = 0;
    PannelliSchermo::suChiudiTutto = [&] { ++chiusure; };
    PannelliSchermo::mostraArrivo("Studio", 5, [&] {
        EXPECT_FALSE(PannelliSchermo::barra) << "closed before the answer";
        ++annullati;
    }, [] {});
    chiusure = 0;
    viste.back()->riga->suCroce();
    EXPECT_EQ(annullati, 1);
    EXPECT_EQ(chiusure, 1);
    EXPECT_EQ(visibili(), 0);
}

TEST_F(Pannelli, ThePeerEndsTheSession) {
    const std::string annullato = L10n::format("sc.esito.annullato", {"Studio"});
    struct Caso {
        const char* come;
        std::function<void(BarraCollegamento&)> prepara;
        bool presa;
        Stato dopo;
        bool restaSola;
        bool resta;
    };
    const Caso casi[] = {
        {"taken, showing an error",
         [](BarraCollegamento& b) { b.mostraErrore("x", std::nullopt, std::nullopt, std::nullopt, {}); }, true,
         Stato::errore, true, true},
        {"taken, connecting", [](BarraCollegamento& b) { b.riporta(); }, true, Stato::annullato, false, true},
        {"taken, hidden", [](BarraCollegamento& b) { b.nascondi(); }, true, Stato::collegamento, false, true},
        {"not taken", [](BarraCollegamento&) {}, false, Stato::chiusa, false, false},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.come);
        auto b = c.presa ? PannelliSchermo::barraPer("Studio") : arrivoConfermato();
        b->mostraCollegamento("Collegamento");
        c.prepara(*b);
        PannelliSchermo::chiusoDallAltro("Studio");
        EXPECT_EQ(b->stato(), c.dopo);
        EXPECT_EQ(b->restaSola, c.restaSola);
        EXPECT_EQ(PannelliSchermo::barra == b, c.resta);
        if (c.dopo == Stato::annullato) {
            EXPECT_EQ(viste.back()->scheda->titolo, annullato);
        }
        PannelliSchermo::chiudiTutto();
    }
    PannelliSchermo::chiusoDallAltro("Studio"); // without a bar
}

TEST_F(Pannelli, TheNoticeCountsAtLeastOneSecondAndActsOnce) {
    for (int secondi : {0, 1}) {
        SCOPED_TRACE(secondi);
        int chiusi = 0;
        annullati = 0;
        PannelliSchermo::mostraConnessioneInCorso("Studio", std::string("Cucina"), secondi, [&] { ++annullati; },
                                                  [&] { ++chiusi; });
        const auto vista = avvisi.back();
        EXPECT_EQ(vista->totale, 1);
        EXPECT_EQ(vista->sottotitolo, L10n::format("sc.conn.corso.tra", {"1"}));
        EXPECT_EQ(PannelliSchermo::avvisoVisibile(), PannelliSchermo::avviso);
        scatti(11);
        EXPECT_EQ(vista->sottotitolo, L10n::format("sc.conn.corso.tra", {"0"}));
        EXPECT_EQ(annullati, 1);
        EXPECT_FALSE(vista->visibile) << "its answer closed it";
        EXPECT_FALSE(PannelliSchermo::avvisoVisibile());
        vista->contenuto->suAnnulla();
        vista->contenuto->suChiudi();
        scatti(5);
        EXPECT_EQ(annullati, 1);
        EXPECT_EQ(chiusi, 0);
    }
}

TEST_F(Pannelli, TheNoticeClosesTheOtherLinkOnceAndNamesWhatIsInProgress) {
    int chiusi = 0;
    PannelliSchermo::mostraConnessioneInCorso("Studio", std::string("Cucina"), 14, [&] { ++annullati; },
                                              [&] { ++chiusi; });
    EXPECT_EQ(avvisi.back()->contenuto->corpo, L10n::format("sc.conn.corso.controllo", {"Cucina"}));
    EXPECT_EQ(avvisi.back()->contenuto->titolo, L10n::format("sc.conn.corso.titolo", {"Studio"}));
    avvisi.back()->contenuto->suChiudi();
    avvisi.back()->contenuto->suChiudi();
    avvisi.back()->contenuto->suAnnulla();
    EXPECT_EQ(chiusi, 1);
    EXPECT_EQ(annullati, 0);

    PannelliSchermo::mostraConnessioneInCorso("Studio", std::nullopt, 14, [] {}, [] {});
    EXPECT_EQ(avvisi.back()->contenuto->corpo, L10n::text("sc.conn.corso.trasferimento"));
}

TEST_F(Pannelli, AtMostOnePanelShows) {
    PannelliSchermo::mostraConnessioneInCorso("Studio", std::nullopt, 14, [] {}, [] {});
    EXPECT_EQ(visibili(), 1);
    PannelliSchermo::mostraArrivo("Studio", 5, [] {}, [] {});
    EXPECT_EQ(visibili(), 1);
    EXPECT_FALSE(avvisi.back()->visibile);
    PannelliSchermo::mostraConnessioneInCorso("Studio", std::nullopt, 14, [] {}, [] {});
    EXPECT_EQ(visibili(), 1);
    EXPECT_FALSE(viste.back()->visibile);
}

TEST_F(Pannelli, DigitsGoToTheEditionsPanelWhenItIsSet) {
    std::vector<std::string> finestra, edizione;
    PannelliSchermo::finestraCifre.mostraCifre = [&](const std::string& nome, const std::string&, int,
                                                     PannelliSchermo::Decisione) { finestra.push_back(nome); };
    PannelliSchermo::finestraCifre.chiudiCifre = [&] { finestra.push_back("chiudi"); };
    PannelliSchermo::suCifre = [&](const std::string& nome, const std::string& codice, int secondi,
                                   PannelliSchermo::Decisione) {
        edizione.push_back(nome + " " + codice + " " + std::to_string(secondi));
    };
    int chiusure = 0;
    PannelliSchermo::suChiudiTutto = [&] { ++chiusure; };
    PannelliSchermo::mostraCifre("Studio", "123456", 20, [](DecisioneSchermo) {});
    EXPECT_EQ(edizione, std::vector<std::string>{"Studio 123456 20"});
    EXPECT_EQ(finestra, std::vector<std::string>{"chiudi"}) << "the window is never asked to show";
    EXPECT_EQ(chiusure, 1);
}

TEST_F(Pannelli, TheWindowsDigitHooks) {
    struct Chiamata {
        std::string nome, codice;
        int secondi;
        bool decisione;
    };
    std::vector<Chiamata> chiamate;
    int chiusure = 0;
    PannelliSchermo::finestraCifre.mostraCifre = [&](const std::string& nome, const std::string& codice, int secondi,
                                                     PannelliSchermo::Decisione d) {
        chiamate.push_back({nome, codice, secondi, static_cast<bool>(d)});
    };
    PannelliSchermo::finestraCifre.chiudiCifre = [&] { ++chiusure; };
    PannelliSchermo::mostraCifre("Studio", "123456", 17, [](DecisioneSchermo) {});
    PannelliSchermo::mostraCifreInAttesa("Cucina", "654321");
    ASSERT_EQ(chiamate.size(), 2u);
    EXPECT_EQ(chiamate[0].nome + chiamate[0].codice, "Studio123456");
    EXPECT_EQ(chiamate[0].secondi, 17);
    EXPECT_TRUE(chiamate[0].decisione);
    EXPECT_EQ(chiamate[1].nome + chiamate[1].codice, "Cucina654321");
    EXPECT_EQ(chiamate[1].secondi, 20);
    EXPECT_FALSE(chiamate[1].decisione);
    chiusure = 0;
    PannelliSchermo::chiudiTutto();
    EXPECT_EQ(chiusure, 1);
}

TEST_F(Pannelli, EmptyDigitHooksLogOneLineAndShowNothing) {
    PannelliSchermo::mostraCifre("Studio", "123456", 20, [](DecisioneSchermo) { FAIL() << "no decision"; });
    EXPECT_EQ(righe.size(), 1u);
    EXPECT_EQ(righeCon("[Schermo] "), 1u);
    EXPECT_EQ(visibili(), 0);
    PannelliSchermo::chiudiTutto();
    EXPECT_EQ(righe.size(), 1u);
}

TEST_F(Pannelli, TheSessionsEndClosesOnlyAFreeBar) {
    const auto presa = PannelliSchermo::barraPer("Studio");
    PannelliSchermo::chiudiBarraLibera();
    EXPECT_EQ(PannelliSchermo::barra, presa);
    PannelliSchermo::chiudiBarra(presa);
    EXPECT_FALSE(PannelliSchermo::barra);
    arrivoConfermato();
    PannelliSchermo::chiudiBarraLibera();
    EXPECT_FALSE(PannelliSchermo::barra);
}

} // namespace
} // namespace orvanto
