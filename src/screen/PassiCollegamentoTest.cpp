#include "screen/PassiCollegamento.hpp"

#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "screen/PannelliBanco.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "support/TemporaryFolder.hpp"

namespace orvanto {
namespace {

using SP = PassiCollegamento::StepState;
using Stato = BarraCollegamento::Stato;

const std::vector<std::string> cinque{"rete", "ricerca", "collegamento", "cattura", "flusso"};

class Passi : public PannelliBanco {
protected:
    void SetUp() override {
        PannelliBanco::SetUp();
        PassiCollegamento::motore = [this] { return &motore; };
        passi.suEsci = [this] { ++uscite; };
    }
    void TearDown() override {
        PassiCollegamento::motore = nullptr;
        PannelliBanco::TearDown();
    }

    VistaBarraRegistrata::Stato& vista() { return *viste.back(); }
    std::string conCodice(ErrorCode::Case codice, const std::string& messaggio) {
        return ErrorCode(codice).textWithCode(messaggio);
    }

    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{coda, *deposito};
    PassiCollegamento passi{PassiCollegamento::Lato::estende};
    int uscite = 0;
};

TEST_F(Passi, CompletedStepsMoveTheLineByTheirShare) {
    passi.mostra(cinque);
    EXPECT_TRUE(vista().visibile);
    EXPECT_FALSE(vista().attiva) << "shown without taking the focus";
    const std::pair<int, double> casi[] = {{0, 0.2}, {1, 0.4}, {3, 0.8}, {1, 0.8}};
    for (const auto& [passo, atteso] : casi) {
        passi.segna(passo, SP::completed);
        EXPECT_DOUBLE_EQ(passi.barra()->linea().meta(), atteso) << "step " << passo;
    }
    EXPECT_EQ(passi.fatti(), 4);
}

TEST_F(Passi, TheStatusLineFollowsTheStepInProgressOnTheExtendingSide) {
    passi.mostra(cinque);
    EXPECT_EQ(vista().riga->testo, "rete");
    passi.segna(2, SP::inProgress);
    EXPECT_EQ(vista().riga->testo, "collegamento");
    PassiCollegamento schermo(PassiCollegamento::Lato::schermo);
    PannelliSchermo::chiudiTutto();
    schermo.mostra(cinque);
    schermo.segna(2, SP::inProgress);
    EXPECT_EQ(vista().riga->testo, L10n::text("launchwindow.step.connecting"));
}

TEST_F(Passi, AnEmptyListIgnoresEveryMark) {
    passi.mostra({});
    passi.segna(0, SP::failed);
    EXPECT_FALSE(passi.inErrore());
    EXPECT_EQ(vista().riga->testo, L10n::text("launchwindow.step.connecting"));
}

TEST_F(Passi, MarksWithoutABarAreIgnored) {
    passi.segna(0, SP::completed);
    EXPECT_EQ(passi.fatti(), 0);
    passi.impostaTesto(0, "tenuto");
    passi.mostra(cinque);
    EXPECT_EQ(passi.testo(0), "") << "a start empties the texts";
}

TEST_F(Passi, AFailureThenConnectedKeepsTheError) {
    passi.mostra(cinque);
    passi.segna(1, SP::failed);
    passi.collegato();
    EXPECT_TRUE(passi.connesso());
    EXPECT_EQ(passi.barra()->stato(), Stato::errore);
    ASSERT_TRUE(vista().scheda);
    EXPECT_FALSE(vista().scheda->dettaglio) << "no text stored: the title alone";
    ASSERT_EQ(vista().scheda->comandi.size(), 1u);
    EXPECT_EQ(vista().scheda->comandi[0].titolo, L10n::text("common.button.close"));
    EXPECT_TRUE(vista().scheda->comandi[0].predefinito);
    vista().scheda->comandi[0].azione();
    EXPECT_EQ(uscite, 1);
}

// Every failure, a refused capture too, offers Close alone: on X11 no
// settings page grants the capture.
TEST_F(Passi, EveryFailureOffersCloseAlone) {
    struct Caso {
        const char* come;
        std::string testo;
        std::vector<std::pair<std::string, bool>> comandi;
        std::optional<std::string> dettaglio, nota;
    };
    const std::string chiudi = L10n::text("common.button.close");
    const std::string permesso = conCodice(ErrorCode::capturePermissionDenied, "Niente permesso");
    const std::string altro = conCodice(ErrorCode::nessunSenderCollegato, "Nessuno");
    const std::string lettera = "Quasi\n" + L10n::format("error.code.footer.fixable", {"KZ-20A1"});
    const Caso casi[] = {
        {"KZ-2001", permesso, {{chiudi, true}}, "Niente permesso", permesso.substr(16)},
        {"another code", altro, {{chiudi, true}}, "Nessuno", altro.substr(8)},
        {"a letter in the code", lettera, {{chiudi, true}}, lettera, std::nullopt},
        {"a plain sentence", "Una frase", {{chiudi, true}}, "Una frase", std::nullopt},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.come);
        passi.mostra(cinque);
        passi.impostaTesto(3, c.testo);
        passi.segna(3, SP::failed);
        ASSERT_TRUE(vista().scheda);
        std::vector<std::pair<std::string, bool>> comandi;
        for (const auto& k : vista().scheda->comandi) comandi.emplace_back(k.titolo, k.predefinito);
        EXPECT_EQ(comandi, c.comandi);
        EXPECT_EQ(vista().scheda->dettaglio, c.dettaglio);
        EXPECT_EQ(vista().scheda->nota, c.nota);
        EXPECT_EQ(vista().scheda->titolo, L10n::format("sc.esito.non.riuscito", {"Orvanto"}));
    }
}

TEST_F(Passi, HiddenUntilAnErrorSuccessNeverShowsAndAFailureShowsFocused) {
    passi.nascostaFinoAUnErrore = true;
    passi.mostra(cinque);
    EXPECT_FALSE(vista().visibile);
    for (int i = 0; i < 5; ++i) passi.segna(i, SP::completed);
    passi.collegato();
    EXPECT_FALSE(vista().visibile);
    EXPECT_EQ(passi.barra()->stato(), Stato::chiusa) << "let go at once";
    EXPECT_FALSE(PannelliSchermo::barra);

    passi.nascostaFinoAUnErrore = true;
    passi.mostra(cinque);
    EXPECT_FALSE(vista().visibile);
    passi.segna(0, SP::failed);
    EXPECT_TRUE(vista().visibile);
    EXPECT_TRUE(vista().attiva);
    EXPECT_FALSE(passi.nascostaFinoAUnErrore);
}

TEST_F(Passi, SuccessNamesTheLinkAndTheBarClosesItself) {
    motore.impostaSessione("Cucina", true, TipoCollegamento::ethernet);
    passi.mostra(cinque);
    EXPECT_EQ(vista().titolo, "Cucina") << "the running session names the other side";
    passi.collegato(1.5);
    EXPECT_EQ(vista().riga->testo,
              L10n::format("sc.dispositivo.collegato", {TipoCollegamento(TipoCollegamento::ethernet).nomeDaMostrare()}));
    EXPECT_TRUE(vista().riga->spunta);
    avanza(std::chrono::milliseconds(1500));
    EXPECT_EQ(passi.barra()->stato(), Stato::chiusa);
}

TEST_F(Passi, CloseLeavesACancelledCardAndAnErrorThatStaysAlone) {
    passi.mostra(cinque);
    passi.barra()->mostraAnnullato("Annullata", "Chiudi");
    passi.chiudi();
    EXPECT_TRUE(vista().visibile) << "the cancelled card closes itself";
    EXPECT_FALSE(passi.barra());

    passi.mostra(cinque);
    passi.segna(2, SP::failed);
    passi.barra()->restaSola = true;
    const auto errore = passi.barra();
    passi.chiudi();
    EXPECT_TRUE(vista().visibile);
    EXPECT_EQ(errore->stato(), Stato::errore);
    vista().scheda->comandi[0].azione();
    EXPECT_FALSE(vista().visibile) << "a command closes it";

    passi.mostra(cinque);
    passi.segna(2, SP::failed);
    passi.chiudi();
    EXPECT_FALSE(vista().visibile) << "an error goes with the list";
    EXPECT_TRUE(passi.chiusa());
}

TEST_F(Passi, TheNoSenderErrorKeepsItsActionsAndComesBack) {
    int diagnosi = 0, annullati = 0, riprove = 0;
    PassiCollegamento schermo(PassiCollegamento::Lato::schermo);
    schermo.mostraErrore(true, 15, [&] { ++diagnosi; }, [&] { ++annullati; }, [&] { ++riprove; });
    ASSERT_TRUE(vista().scheda);
    EXPECT_TRUE(vista().visibile);
    EXPECT_EQ(vista().scheda->dettaglio, PassiCollegamento::testoNessunMittente(true, 15));
    EXPECT_NE(vista().scheda->nota->find("KZ-3008"), std::string::npos);
    ASSERT_TRUE(vista().scheda->laterale);
    EXPECT_EQ(vista().scheda->laterale->titolo, L10n::text("mainmenu.diagnostics"));
    ASSERT_EQ(vista().scheda->comandi.size(), 2u);
    EXPECT_TRUE(vista().scheda->comandi[1].predefinito);
    vista().scheda->laterale->azione();
    vista().scheda->comandi[0].azione();
    vista().scheda->comandi[1].azione();
    EXPECT_EQ(diagnosi + annullati + riprove, 3);
    ASSERT_TRUE(schermo.erroreNessunMittente());
    EXPECT_EQ(schermo.erroreNessunMittente()->secondi, 15);

    schermo.nascondi();
    EXPECT_FALSE(vista().visibile);
    schermo.ripetiUltimoErrore();
    EXPECT_TRUE(vista().visibile);
    schermo.mostra(cinque);
    EXPECT_FALSE(schermo.inErrore());
    vista().scheda.reset();
    schermo.ripetiUltimoErrore();
    EXPECT_FALSE(vista().scheda) << "a start drops the last error";
}

// The screen's session ends or its sender goes quiet: the engine no longer
// names the other side, the card still does.
TEST_F(Passi, TheScreensNoSenderCardNamesTheComputerOfTheSessionAfterItEnded) {
    PassiCollegamento schermo(PassiCollegamento::Lato::schermo);
    motore.impostaSessione("Studio", false, std::nullopt);
    schermo.mostra(cinque);
    EXPECT_EQ(vista().titolo, "Studio");
    motore.impostaStato(StatoSchermo::inAscolto());
    schermo.mostraErrore(false, 60, [] {}, [] {}, [] {});
    ASSERT_TRUE(vista().scheda);
    EXPECT_EQ(vista().scheda->titolo, L10n::format("sc.esito.non.riuscito", {"Studio"}));

    schermo.chiudi();
    schermo.mostraErrore(false, 60, [] {}, [] {}, [] {});
    ASSERT_TRUE(vista().scheda);
    EXPECT_EQ(vista().scheda->titolo, L10n::format("sc.esito.non.riuscito", {"Orvanto"}))
        << "a new role's bar with no session names nobody";
}

TEST_F(Passi, TheNoSenderMessage) {
    const auto bloccato = PassiCollegamento::testoNessunMittente(true, 2);
    EXPECT_EQ(bloccato.find("\n\n"), std::string::npos);
    EXPECT_NE(bloccato.find("2"), std::string::npos);
    const auto libero = PassiCollegamento::testoNessunMittente(false, 2);
    EXPECT_EQ(libero, L10n::format("receiverengine.alert.no_sender.message", {"2"}).substr(0, libero.size()));
    EXPECT_EQ(libero.find('\n'), std::string::npos) << "up to its first blank line";
}

TEST_F(Passi, CallbacksThatOutliveTheListDoNothing) {
    auto lista = std::make_unique<PassiCollegamento>(PassiCollegamento::Lato::estende);
    lista->suEsci = [this] { ++uscite; };
    lista->mostra(cinque);
    lista->segna(0, SP::failed);
    const auto comando = vista().scheda->comandi[0].azione;
    lista.reset();
    comando();
    EXPECT_EQ(uscite, 0);
}

TEST_F(Passi, TheExcludedScreenMovesTheBar) {
    passi.mostra(cinque);
    vista().schermi = {{7, {0, 0, 1920, 1080}}, {9, {1920, 0, 1280, 1024}}};
    passi.impostaSchermoEscluso(7);
    EXPECT_EQ(passi.displayEscluso(), 7u);
    EXPECT_EQ(vista().cornice, (Rettangolo{2350, 16, 420, 56}));
}

} // namespace
} // namespace orvanto
