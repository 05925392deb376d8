#include "screen/MotoreSchermo.hpp"

#include "foundation/L10n.hpp"
#include "screen/MotoreSchermoBanco.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Segnale = SalutoSchermo::Segnale;

const bool preparato = TestControllo::preparaProcesso();

const ErroreSalutoSchermo irraggiungibile = ErroreSchermo::socket("connect()", ECONNREFUSED);

// An engine listening with the screen "Studio di Anna" found over Ethernet.
class Chiamata : public BancoSchermo {
  public:
    void SetUp() override {
        acceso();
        pubblica("Studio", "Studio di Anna", "192.168.1.7", dev);
        ASSERT_TRUE(trovato("Studio"));
        studio = motore->trovati()[0];
    }

    // The dial `n` (from 0) ends with `esito`.
    void finisce(std::size_t n, MotoreSchermo::EsitoChiamata esito) {
        ASSERT_LT(n, chiamate.size());
        chiamate[n].completamento(std::move(esito));
        scarica();
    }
    // The retry after `quanto`: its fresh check of the route comes back.
    void dopo(Clock::Duration quanto) {
        avanza(quanto);
        ASSERT_TRUE(GlobalQueue::waitIdle(std::chrono::seconds(10)));
        ASSERT_TRUE(aspetta([&] { return directory.risoluzioniInVolo == 0; }));
        scarica();
        ASSERT_TRUE(GlobalQueue::waitIdle(std::chrono::seconds(10)));
        scarica();
    }

    std::string dev = "mac";
    DispositivoSchermo studio;
};

struct Finale {
    const char* caso;
    std::string dev;
    ErroreSalutoSchermo errore;
    const char* chiave;
    bool grave;
};

class ChiamataFinale : public Chiamata, public ::testing::WithParamInterface<Finale> {
  public:
    void SetUp() override {
        dev = GetParam().dev;
        Chiamata::SetUp();
    }
};

TEST_P(ChiamataFinale, OneDialNoRetryAndTheOutcomeAsANotice) {
    const auto& c = GetParam();
    motore->estendi(studio, true);
    ASSERT_EQ(chiamate.size(), 1u);
    EXPECT_EQ(chiamate[0].ruolo, SalutoSchermo::ruoloRichiesta);
    EXPECT_EQ(motore->stato(), StatoSchermo::inCorso("Studio di Anna"));
    finisce(0, c.errore);
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(*motore->avviso(), (MotoreSchermo::Avviso{L10n::format(c.chiave, {"Studio di Anna"}), c.grave}));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(motore->tentativi(), 0);
    EXPECT_EQ(motore->servizioInUso(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(dopo(20s));
    EXPECT_EQ(chiamate.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Casi, ChiamataFinale,
    ::testing::Values(
        Finale{"Refused", "mac", ErroreSchermo::rifiutato(), "sc.esito.rifiutato", false},
        Finale{"RefusedByAPhone", "iphone", ErroreSchermo::rifiutato(), "sc.esito.rifiutato.ios", false},
        Finale{"OtherVersion", "mac", ErroreSchermo::versioneDiversa(9), "sc.esito.versione", false},
        Finale{"BadSignature", "mac", ErroreSchermo::firmaSbagliata(), "sc.esito.non.riuscito", true},
        Finale{"BrokenCommitment", "mac", ErroreCifratura::impegnoTradito(), "sc.esito.non.riuscito", true},
        Finale{"KeyChanged", "mac", ErroreSchermo::chiaveCambiata(), "sc.esito.chiave.cambiata", true},
        Finale{"NeverPaired", "mac", ErroreSchermo::nonAbbinato(), "sc.esito.non.abbinato", false}),
    [](const auto& info) { return std::string(info.param.caso); });

TEST_F(Chiamata, AnUnreachableScreenIsDialledAfterThreeFiveAndFiveSecondsThenGivenUp) {
    motore->estendi(studio, true);
    for (std::size_t n = 0; n < 3; ++n) {
        finisce(n, irraggiungibile);
        EXPECT_EQ(motore->stato(), StatoSchermo::inCorso("Studio di Anna")) << "waiting for retry " << n + 1;
        EXPECT_EQ(motore->tentativi(), int(n) + 1);
        ASSERT_NO_FATAL_FAILURE(dopo(n == 0 ? 3s : 5s));
        ASSERT_EQ(chiamate.size(), n + 2);
    }
    EXPECT_EQ(chiamate[1].quando - chiamate[0].quando, 3s);
    EXPECT_EQ(chiamate[2].quando - chiamate[1].quando, 5s);
    EXPECT_EQ(chiamate[3].quando - chiamate[2].quando, 5s);
    EXPECT_EQ(quante("Collegamento con Studio di Anna non riuscito ("), 3u);
    finisce(3, irraggiungibile);
    EXPECT_EQ(quante("Non ci riesco dopo 3 tentativi ("), 1u);
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(motore->avviso()->testo, L10n::format("sc.esito.non.riuscito", {"Studio di Anna"}));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(motore->tentativi(), 0);
    ASSERT_NO_FATAL_FAILURE(dopo(20s));
    EXPECT_EQ(chiamate.size(), 4u);
}

TEST_F(Chiamata, AScreenGoneBetweenTwoTriesEndsWithNoAnswer) {
    motore->estendi(studio, true);
    finisce(0, irraggiungibile);
    pari.erase("Studio");
    ASSERT_TRUE(aspetta([&] { return motore->trovati().empty(); }));
    ASSERT_NO_FATAL_FAILURE(dopo(3s));
    EXPECT_EQ(chiamate.size(), 1u);
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(motore->avviso()->testo, L10n::format("sc.esito.nessuna.risposta", {"Studio di Anna"}));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
}

TEST_F(Chiamata, CancelBetweenTriesRestsAtOnceAndNothingIsDialledAgain) {
    motore->estendi(studio, true);
    finisce(0, irraggiungibile);
    motore->annulla();
    EXPECT_TRUE(scritto("Ritentativo annullato"));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(motore->tentativi(), 0);
    ASSERT_NO_FATAL_FAILURE(dopo(20s));
    EXPECT_EQ(chiamate.size(), 1u);
}

TEST_F(Chiamata, CancelDuringTheRetrysCheckStopsItAndNothingIsDialled) {
    motore->estendi(studio, true);
    finisce(0, irraggiungibile);
    copione->blocca();
    avanza(3s);
    ASSERT_TRUE(copione->aspettaTrattenute(1)) << "the retry's route check is under way";
    motore->annulla();
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto()) << "back to rest at once";
    EXPECT_EQ(motore->servizioInUso(), std::nullopt);
    EXPECT_TRUE(scritto("Ritentativo annullato"));
    copione->sblocca();
    ASSERT_NO_FATAL_FAILURE(dopo(0s));
    EXPECT_EQ(chiamate.size(), 1u) << "the check came back after «Annulla»";
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
}

TEST_F(Chiamata, ARequestDuringTheRetrysCheckIsBusyAndTheRetryDialsOn) {
    motore->estendi(studio, true);
    finisce(0, irraggiungibile);
    copione->blocca();
    avanza(3s);
    ASSERT_TRUE(copione->aspettaTrattenute(1)) << "the retry's route check is under way";
    std::vector<DecisioneSchermo> risposte;
    motore->richiestaInArrivo("Bruno", std::vector<std::uint8_t>(32, 0xB1), "123456", false, false,
                              [&](DecisioneSchermo d) { risposte.push_back(d); });
    EXPECT_EQ(risposte, std::vector<DecisioneSchermo>{DecisioneSchermo::occupato});
    EXPECT_TRUE(scritto("Bruno chiede di usare questo Mac come schermo: occupato"));
    EXPECT_TRUE(std::none_of(pannelli.begin(), pannelli.end(), [](const std::string& p) { return p.starts_with("mostra"); }));
    EXPECT_EQ(motore->stato(), StatoSchermo::inCorso("Studio di Anna"));
    EXPECT_EQ(motore->tentativi(), 1);

    copione->sblocca();
    ASSERT_NO_FATAL_FAILURE(dopo(0s));
    EXPECT_EQ(chiamate.size(), 2u) << "the retry dials as if nobody had asked";
    EXPECT_EQ(motore->stato(), StatoSchermo::inCorso("Studio di Anna"));
}

// What holds a retry back when its check comes back: the retry starts
// nothing, the engine rests and a new «Estendi» dials.
struct Rimandata {
    const char* caso;
    std::function<void(BancoSchermo&, std::optional<AppRole>&)> trattiene;
    std::function<void(BancoSchermo&, std::optional<AppRole>&)> libera;
};

void PrintTo(const Rimandata& r, std::ostream* os) { *os << r.caso; }

class RiprovaRimandata : public Chiamata, public ::testing::WithParamInterface<Rimandata> {};

TEST_P(RiprovaRimandata, RestsWithNothingPendingAndTheNextExtendDials) {
    std::optional<AppRole> ruolo;
    motore->ruoloAttuale = [&] { return ruolo; };
    motore->estendi(studio, true);
    finisce(0, irraggiungibile);
    copione->blocca();
    avanza(3s);
    ASSERT_TRUE(copione->aspettaTrattenute(1));
    GetParam().trattiene(*this, ruolo);
    copione->sblocca();
    ASSERT_NO_FATAL_FAILURE(dopo(0s));
    EXPECT_EQ(chiamate.size(), 1u);
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
    EXPECT_EQ(motore->servizioInUso(), std::nullopt);
    EXPECT_EQ(motore->tentativi(), 0);
    ASSERT_NO_FATAL_FAILURE(dopo(20s));
    EXPECT_EQ(chiamate.size(), 1u) << "no retry is left pending";

    GetParam().libera(*this, ruolo);
    motore->estendi(studio, true);
    EXPECT_EQ(chiamate.size(), 2u);
    EXPECT_EQ(motore->stato(), StatoSchermo::inCorso("Studio di Anna"));
}

INSTANTIATE_TEST_SUITE_P(
    Casi, RiprovaRimandata,
    ::testing::Values(
        Rimandata{"ARequestInItsHandshake",
                  [](BancoSchermo& b, std::optional<AppRole>&) { b.ascoltatoreCreato.lock()->occupato(true); },
                  [](BancoSchermo& b, std::optional<AppRole>&) { b.ascoltatoreCreato.lock()->occupato(false); }},
        Rimandata{"ARoleStarted", [](BancoSchermo&, std::optional<AppRole>& r) { r = AppRole::receiver; },
                  [](BancoSchermo&, std::optional<AppRole>& r) { r.reset(); }}),
    [](const auto& info) { return std::string(info.param.caso); });

TEST_F(Chiamata, CancelDuringTheDialClosesThePanelsAndItsLaterFailureShowsNothing) {
    motore->estendi(studio, true);
    chiamate[0].suCodice("123456");
    chiamate[0].suSegnale(Segnale::attendiCifre);
    scarica();
    EXPECT_EQ(pannelli, (std::vector<std::string>{"mostraCifreInAttesa Studio di Anna 123456"}));
    EXPECT_TRUE(motore->cifreInVista());
    EXPECT_EQ(attese, (std::vector<bool>{true}));

    motore->annulla();
    EXPECT_FALSE(chiamate[0].inCorso->registra(-1)) << "the dial was cancelled";
    EXPECT_EQ(pannelli.back(), "chiudiTutto");
    EXPECT_FALSE(motore->cifreInVista());
    EXPECT_EQ(attese, (std::vector<bool>{true, false}));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());

    finisce(0, irraggiungibile);
    EXPECT_FALSE(motore->avviso());
    ASSERT_NO_FATAL_FAILURE(dopo(20s));
    EXPECT_EQ(chiamate.size(), 1u);
}

TEST_F(Chiamata, ASecondExtendWhileDiallingIsIgnored) {
    motore->estendi(studio, true);
    motore->estendi(studio, true);
    EXPECT_TRUE(scritto("Estendi ignorato: c'è già una richiesta o una sessione"));
    EXPECT_EQ(chiamate.size(), 1u);
    EXPECT_EQ(motore->stato(), StatoSchermo::inCorso("Studio di Anna"));
}

TEST_F(Chiamata, ExtendWhileARoleRunsDoesNothing) {
    motore->ruoloAttuale = [] { return std::optional(AppRole::receiver); };
    motore->estendi(studio, true);
    EXPECT_TRUE(chiamate.empty());
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
}

TEST_F(Chiamata, AScreenOnlyOverWiFiIsNotDialledWhileWiFiIsNotAllowed) {
    auto suAria = studio;
    suAria.percorso = Percorso{"192.168.50.40", "wlp2s0", "wlp2s0", TipoCollegamento::wifi, "192.168.50.9"};
    motore->estendi(suAria, true);
    EXPECT_TRUE(chiamate.empty());
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(*motore->avviso(),
              (MotoreSchermo::Avviso{L10n::format("pcl.raggiunge.solo.via.permesso", {"Studio di Anna"}), false}));
    EXPECT_EQ(motore->stato(), StatoSchermo::inAscolto());
}

TEST_F(Chiamata, TheDigitsStayUntilTheOutcomeAndTheWaitingMarkGoesWithThem) {
    motore->estendi(studio, true);
    chiamate[0].suSegnale(Segnale::attendiCifre);
    scarica();
    EXPECT_EQ(pannelli, (std::vector<std::string>{"mostraCifreInAttesa Studio di Anna "})) << "no code yet";
    finisce(0, MotoreSchermo::EsitoChiamata(ErroreSalutoSchermo(ErroreSchermo::scaduta())));
    EXPECT_EQ(pannelli.back(), "chiudiTutto");
    EXPECT_EQ(attese, (std::vector<bool>{true, false}));
    EXPECT_EQ(motore->avviso()->testo, L10n::format("sc.esito.scaduta", {"Studio di Anna"}));
}

TEST_F(Chiamata, TheScreensArrivalBarIsANoticeNotTheDigits) {
    motore->estendi(studio, true);
    chiamate[0].suSegnale(Segnale::attendiAvviso);
    scarica();
    EXPECT_TRUE(pannelli.empty());
    EXPECT_FALSE(motore->cifreInVista());
    ASSERT_TRUE(motore->avviso());
    EXPECT_EQ(*motore->avviso(), (MotoreSchermo::Avviso{L10n::format("sc.stato.avviso.altro", {"Studio di Anna"}), false}));
}

} // namespace
} // namespace orvanto
