#include "app/MasterAppDelegate.hpp"
#include "app/MasterAppDelegateRegistro.hpp"

#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "support/CapturedLog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace orvanto {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class MasterAppDelegateTest : public ::testing::Test {
protected:
    std::shared_ptr<MasterAppDelegate> crea(AppEdition edizione = AppEdition::full) {
        auto servizi = r.servizi(coda);
        servizi.esecutore = [](std::weak_ptr<MasterAppDelegate>) {
            MasterAppDelegateServizi::ChiusureComandi chiusure;
            chiusure.fattibile = [](Comando) { return std::optional<EsitoComando>{}; };
            chiusure.esegui = [](Comando) { return EsitoComando::fatto(); };
            chiusure.estendiVerso = [](std::optional<std::string>) { return EsitoComando::fatto(); };
            return chiusure;
        };
        return MasterAppDelegate::crea(edizione, std::move(servizi));
    }

    // Launches and forgets the launch's calls.
    std::shared_ptr<MasterAppDelegate> avviato(AppEdition edizione = AppEdition::full) {
        auto delegato = crea(edizione);
        delegato->applicationWillFinishLaunching();
        delegato->applicationDidFinishLaunching();
        chiamate().clear();
        return delegato;
    }

    std::vector<std::string>& chiamate() { return r.chiamate->elenco; }

    // Moves time and runs what the main queue has due.
    void passa(std::chrono::milliseconds tempo) {
        clock.advance(tempo);
        coda.drain();
    }

    bool haRiga(const std::string& testo) const {
        auto righe = log.lines();
        return std::any_of(righe.begin(), righe.end(),
                           [&](const std::string& riga) { return riga.find(testo) != std::string::npos; });
    }

    CapturedLog log;
    ManualClock clock;
    MainQueue coda{clock};
    registro::Tutti r;
};

TEST_F(MasterAppDelegateTest, LaunchOfTheFullApplicationFollowsItsOrder) {
    auto delegato = crea();
    delegato->applicationWillFinishLaunching();
    delegato->applicationDidFinishLaunching();

    EXPECT_THAT(chiamate(), ElementsAreArray(std::vector<std::string>{
                                "MotoreControllo.rilasciaRimastiPremuti",
                                "MotoreTrasferimento.migraCartellaRicevuti",
                                "AppMenuBarController.init",
                                "apriGuidaSezioneGlobale=",
                                "apriGuidaGlobale=",
                                "apriFinestraPrincipale=",
                                "FTTransferWindowController.apriGuida=",
                                "PCControlWindowController.apriGuida=",
                                "GlobalHotkey1.onTriggered=",
                                "GlobalHotkey1.register(14,768)",
                                "GlobalHotkey2.onTriggered=",
                                "GlobalHotkey2.register(7,768)",
                                "UpdateController.start",
                                "MotoreTrasferimento.avviaVedetta",
                                "MotoreControllo.caricaBordo",
                                "MotoreControllo.avviaVedetta",
                                "MotoreSchermo.ruoloAttuale=",
                                "MotoreSchermo.avviaEstensione=",
                                "MotoreSchermo.schermoVirtualeAttuale=",
                                "MotoreSchermo.avviaRicezione=",
                                "MotoreSchermo.fermaSessione=",
                                "AttesaSchermo.riprendiFunzioni=",
                                "MotoreSchermo.avvia",
                                "MotoreSpecchio.avvia",
                                "MotoreSchermo.connessioneInCorso=",
                                "MotoreSchermo.chiudiConnessioneInCorso=",
                                "MotoreSchermo.riportaIlPuntatore=",
                                "SCFinestraSchermo.apriGuida=",
                                "SCFinestraSchermo.estensioneAttiva=",
                                "SCFinestraSchermo.cambiaDensita=",
                                "SCFinestraSchermo.cambiaFotogrammi=",
                                "SCFinestraDispositivo.suSceltaAudio=",
                                "SCFinestraDispositivo.capacitaAudio=",
                                "SCFinestraSchermo.disconnetti=",
                                // the first screen: a first launch
                                "AppRoleStore.forget",
                                "RolePickerWindow.init",
                                "MenuApp.installa",
                                "RolePicker.mostra",
                                "attiva",
                                "AppMenuBarController.mostra",
                                "GDWindowController.init(step:0)",
                                "Guida.onClose=",
                                "GDAvvio.affianca",
                                "RolePicker.sposta(380,206)",
                                "Guida.sposta(1040,340)",
                                "Guida.mostra",
                                "attiva",
                                "Comandi.fattibile=",
                                "Comandi.esegui=",
                                "Comandi.estendiVerso=",
                                "AttrezziOrvanto.ruolo=",
                                "AzioniAssistenti.apriGuida=",
                                "Assistenti.sincronizza",
                            }));
    EXPECT_TRUE(haRiga("[Orvanto] === Orvanto 4.0.1 — edition: Full ==="));
    EXPECT_TRUE(haRiga("🎓 Primo avvio rilevato → Guida iniziale accanto al RolePicker"));
}

TEST_F(MasterAppDelegateTest, TindroStartsOnlyTheScreenSessionWithThreeHooks) {
    auto delegato = crea(AppEdition::tindro);
    delegato->applicationWillFinishLaunching();
    delegato->applicationDidFinishLaunching();
    delegato->gestisciIndirizzo("orvanto://estendi");

    EXPECT_THAT(chiamate(), ElementsAre("MotoreControllo.rilasciaRimastiPremuti", "Tindro.avvia",
                                        "MotoreSchermo.ruoloAttuale=", "MotoreSchermo.avviaRicezione=",
                                        "MotoreSchermo.fermaSessione=", "Tindro.costruisciFinestra",
                                        "MotoreSchermo.avvia"));
    EXPECT_TRUE(haRiga("edition: Tindro ==="));
    EXPECT_TRUE(haRiga("🎯 Tindro edition → solo schermo, col saluto e le sei cifre della 4.0"));
    EXPECT_THAT(r.processo->scorciatoie, 0);
}

TEST_F(MasterAppDelegateTest, TindroThatMustQuitTerminatesAtOnce) {
    r.tindro->avanti = false;
    auto delegato = crea(AppEdition::tindro);
    delegato->applicationDidFinishLaunching();
    EXPECT_THAT(chiamate(), ElementsAre("MotoreControllo.rilasciaRimastiPremuti", "Tindro.avvia", "termina"));
}

struct CasoPrimaSchermata {
    const char* nome;
    std::optional<AppRole> ruolo;
    bool login;
    bool guidaMostrata;
    GDAvvio::Decisione decisione;
    bool vassoio;
    const char* riga;
    std::vector<std::string> chiamate; // from the first screen to the executor's closures
    bool connettore = false;
};

class PrimaSchermata : public MasterAppDelegateTest, public ::testing::WithParamInterface<CasoPrimaSchermata> {};

TEST_P(PrimaSchermata, ChoosesHowTheUserMeetsTheApplication) {
    const auto& caso = GetParam();
    r.processo->ruolo = caso.ruolo;
    r.processo->login = caso.login;
    r.processo->connettore = caso.connettore;
    r.guida->mostrata = caso.guidaMostrata;
    r.guida->decisione = caso.decisione;
    r.shell->vassoio = caso.vassoio;
    auto delegato = crea();
    delegato->applicationDidFinishLaunching();

    auto daPrimaSchermata = r.chiamate->da("SCFinestraSchermo.disconnetti=");
    std::vector<std::string> prima(daPrimaSchermata.begin() + 1,
                                   std::find(daPrimaSchermata.begin(), daPrimaSchermata.end(), "Comandi.fattibile="));
    EXPECT_THAT(prima, ElementsAreArray(caso.chiamate));
    EXPECT_TRUE(haRiga(caso.riga)) << caso.riga;
}

INSTANTIATE_TEST_SUITE_P(
    Casi, PrimaSchermata,
    ::testing::Values(
        CasoPrimaSchermata{"ruoloDallAmbiente",
                           AppRole::receiver,
                           false,
                           false,
                           {},
                           true,
                           "📌 Ruolo da env var ORVANTO_ROLE=receiver → avvio diretto",
                           {"MotoreTrasferimento.sospendi", "MotoreControllo.sospendiPerSchermo",
                            "MotoreSpecchio.pausaPerMonitor", "MotoreSchermo.altroRuoloPartito",
                            "AppMenuBarController.nascondi", "ReceiverEngine.init", "ReceiverEngine.start"}},
        CasoPrimaSchermata{"loginDopoLaGuida",
                           std::nullopt,
                           true,
                           true,
                           {0, true},
                           true,
                           "🔑 Aperta dal desktop al login → niente finestra: solo l'icona in alto",
                           {"AppRoleStore.forget", "MenuApp.installa", "AppMenuBarController.mostra"}},
        CasoPrimaSchermata{"connettoreDopoLaGuida",
                           std::nullopt,
                           false,
                           true,
                           {0, true},
                           true,
                           "🔌 Avviata dal connettore",
                           {"AppRoleStore.forget", "MenuApp.installa", "AppMenuBarController.mostra"},
                           true},
        CasoPrimaSchermata{"loginPrimaDellaGuida",
                           std::nullopt,
                           true,
                           false,
                           {0, false},
                           true,
                           "🎓 Primo avvio rilevato",
                           {"AppRoleStore.forget", "RolePickerWindow.init", "MenuApp.installa", "RolePicker.mostra",
                            "attiva", "AppMenuBarController.mostra", "GDWindowController.init(step:0)",
                            "Guida.onClose=", "GDAvvio.affianca", "RolePicker.sposta(380,206)",
                            "Guida.sposta(1040,340)", "Guida.mostra", "attiva"}},
        CasoPrimaSchermata{"guidaLasciataAlPasso2",
                           std::nullopt,
                           false,
                           false,
                           {2, false},
                           true,
                           "🎓 Percorso della guida non finito → riprendo dal passo 3",
                           {"AppRoleStore.forget", "RolePickerWindow.init", "MenuApp.installa", "RolePicker.mostra",
                            "attiva", "AppMenuBarController.mostra", "GDWindowController.init(step:2)",
                            "Guida.onClose=", "GDAvvio.affianca", "RolePicker.sposta(380,206)",
                            "Guida.sposta(1040,340)", "Guida.mostra", "attiva"}},
        CasoPrimaSchermata{"guidaGiaVista",
                           std::nullopt,
                           false,
                           true,
                           {0, true},
                           true,
                           "📌 Mostro RolePicker (sempre, all'avvio)",
                           {"AppRoleStore.forget", "RolePickerWindow.init", "MenuApp.installa", "RolePicker.mostra",
                            "attiva", "AppMenuBarController.mostra"}},
        CasoPrimaSchermata{"loginSenzaVassoio",
                           std::nullopt,
                           true,
                           true,
                           {0, true},
                           false,
                           "🪟 Nessuna area per l'icona → mostro la finestra iniziale",
                           {"AppRoleStore.forget", "RolePickerWindow.init", "MenuApp.installa", "RolePicker.mostra",
                            "attiva", "AppMenuBarController.mostra"}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(MasterAppDelegateTest, LostConnectionWithoutTrayShowsTheStartWindow) {
    r.processo->ruolo = AppRole::receiver;
    r.shell->vassoio = false;
    auto delegato = avviato();

    r.processo->receiver->onConnessionePersa();

    EXPECT_THAT(chiamate(), ElementsAre("AttesaSchermo.sessioneChiusa", "ReceiverEngine.stop",
                                        "MotoreTrasferimento.riprendi", "MotoreControllo.riprendiDopoSchermo",
                                        "MotoreSpecchio.riprendiDopoMonitor", "MotoreSchermo.ruoloFinito",
                                        "AppRoleStore.forget", "RolePickerWindow.init", "MenuApp.installa",
                                        "RolePicker.mostra", "attiva", "AppMenuBarController.mostra"));
    EXPECT_EQ(delegato->currentRole(), std::nullopt);
    EXPECT_EQ(delegato->receiverEngine(), nullptr);
}

TEST_F(MasterAppDelegateTest, LostConnectionWithTrayLeavesOnlyTheIcon) {
    r.processo->ruolo = AppRole::receiver;
    r.attesa->standby = true; // the paused features stay paused
    r.diagnostica->accesa = true;
    auto delegato = avviato();

    r.processo->receiver->onConnessionePersa();

    EXPECT_THAT(chiamate(), ElementsAre("AttesaSchermo.sessioneChiusa", "ReceiverEngine.stop",
                                        "MotoreSchermo.ruoloFinito", "AppRoleStore.forget",
                                        "DiagnosticsLogger.chiudiScheda", "MenuApp.installa",
                                        "AppMenuBarController.mostra"));
    EXPECT_THAT(r.diagnostica->schede, ElementsAre("Fine sessione"));
}

TEST_F(MasterAppDelegateTest, ReceiverWhileCommandingAnotherMacAsksAndEscapeCancels) {
    auto delegato = avviato();
    r.controllo->sessione = true;
    r.controllo->attuale = MotoreControllo::Sessione{"Mac di Anna", true, false};
    r.shell->risposta = false;

    delegato->avviaRuolo(AppRole::receiver, false, true, false);

    ASSERT_THAT(r.shell->domande, ::testing::SizeIs(1));
    EXPECT_EQ(r.shell->domande[0], L10n::format("rolepicker.control.leave.title.commanding", {"Mac di Anna"}) + "|" +
                                       L10n::text("rolepicker.control.leave.body") + "|" +
                                       L10n::text("rolepicker.control.leave.confirm") + "|" +
                                       L10n::text("rolepicker.control.leave.cancel"));
    EXPECT_THAT(r.shell->domande[0], HasSubstr("Mac di Anna"));
    EXPECT_THAT(chiamate(), ElementsAre("attiva", "chiedi", "RolePicker.nascondi", "RolePickerWindow.init",
                                        "MenuApp.installa", "RolePicker.mostra", "attiva",
                                        "AppMenuBarController.mostra"));
    EXPECT_EQ(delegato->currentRole(), std::nullopt);
    EXPECT_TRUE(haRiga("↩️ Ruolo annullato dall'utente: c'era un collegamento di controllo aperto"));
}

TEST_F(MasterAppDelegateTest, AlertTitleFollowsTheStateOfTheControlLink) {
    struct Caso {
        MotoreControllo::Sessione sessione;
        const char* chiave;
    };
    for (const auto& caso : {Caso{{"A", true, true}, "rolepicker.control.leave.title.pairing"},
                             Caso{{"B", true, false}, "rolepicker.control.leave.title.commanding"},
                             Caso{{"C", false, false}, "rolepicker.control.leave.title.obeying"}}) {
        registro::Tutti locale;
        r = locale;
        r.controllo->sessione = true;
        r.controllo->attuale = caso.sessione;
        r.shell->risposta = false;
        auto delegato = avviato();
        delegato->avviaRuolo(AppRole::receiver, false, true, false);
        ASSERT_THAT(r.shell->domande, ::testing::SizeIs(1));
        EXPECT_EQ(r.shell->domande[0].substr(0, r.shell->domande[0].find('|')),
                  L10n::format(caso.chiave, {caso.sessione.nome}));
    }
}

TEST_F(MasterAppDelegateTest, RoleStartedWhileAskingIsKept) {
    auto delegato = avviato();
    r.controllo->sessione = true;
    r.controllo->attuale = MotoreControllo::Sessione{"Mac di Anna", false, false};
    r.shell->mentreChiede = [&] { r.chiamate->esegui("MotoreSchermo.avviaEstensione"); };

    delegato->avviaRuolo(AppRole::receiver, false, true, false);

    EXPECT_EQ(delegato->currentRole(), AppRole::sender);
    EXPECT_EQ(delegato->receiverEngine(), nullptr);
    EXPECT_THAT(chiamate(), Not(Contains("ReceiverEngine.init")));
}

TEST_F(MasterAppDelegateTest, ReceiverPausesFeaturesThatResumeWhenTheRoleEnds) {
    auto delegato = avviato();

    ASSERT_TRUE(r.chiamate->esegui("MotoreSchermo.avviaRicezione"));
    EXPECT_THAT(chiamate(), ElementsAre("SCSceltaRapida.chiudiAperta", "Guida.onClose=", "Guida.nascondi",
                                        "RolePicker.nascondi", "SCFinestraSchermo.nascondiFinestre",
                                        "MotoreTrasferimento.sospendi", "MotoreControllo.sospendiPerSchermo",
                                        "MotoreSpecchio.pausaPerMonitor", "MotoreSchermo.altroRuoloPartito",
                                        "AppMenuBarController.nascondi", "ReceiverEngine.init",
                                        "ReceiverEngine.startAutoConnect"));
    EXPECT_TRUE(r.processo->receiver->finestrellaNascosta == false);
    // The stream's source is read from the screen engine at each start.
    ASSERT_TRUE(r.processo->receiver->sorgenteSessione);
    EXPECT_EQ(r.processo->receiver->sorgenteSessione(), std::nullopt);
    r.schermo->sorgente = "10.0.0.7";
    EXPECT_EQ(r.processo->receiver->sorgenteSessione(), "10.0.0.7");
    chiamate().clear();
    // So is its first datagram.
    ASSERT_TRUE(r.processo->receiver->suPrimoPacchetto);
    r.processo->receiver->suPrimoPacchetto();
    EXPECT_THAT(chiamate(), ElementsAre("MotoreSchermo.flussoArrivato"));
    chiamate().clear();

    r.processo->receiver->onChangeModeRequested();
    EXPECT_THAT(chiamate(), ElementsAre("ReceiverEngine.stop", "MotoreTrasferimento.riprendi",
                                        "MotoreControllo.riprendiDopoSchermo", "MotoreSpecchio.riprendiDopoMonitor",
                                        "MotoreSchermo.ruoloFinito", "AppRoleStore.forget", "attiva"));
    chiamate().clear();
    passa(std::chrono::milliseconds(99));
    EXPECT_THAT(chiamate(), IsEmpty());
    passa(std::chrono::milliseconds(1));
    EXPECT_THAT(chiamate(), Contains("RolePicker.mostra"));
}

TEST_F(MasterAppDelegateTest, AReceiverSessionARequestStartedEndsBackInTheScreenWindowUnlessStandbyWaits) {
    auto delegato = avviato();
    for (const bool standby : {false, true}) {
        SCOPED_TRACE(standby ? "standby" : "no standby");
        r.chiamate->esegui("MotoreSchermo.avviaRicezione");
        ASSERT_NE(r.processo->receiver, nullptr);
        r.attesa->standby = standby;
        chiamate().clear();
        r.chiamate->esegui("MotoreSchermo.fermaSessione");
        EXPECT_THAT(chiamate(), Contains("ReceiverEngine.stop"));
        if (standby)
            EXPECT_THAT(chiamate(), Not(Contains("SCFinestraSchermo.mostra")));
        else
            EXPECT_EQ(chiamate().back(), "SCFinestraSchermo.mostra");
        r.attesa->standby = false;
    }
}

TEST_F(MasterAppDelegateTest, ReceptionAfterSleepKeepsTheStatusWindowHidden) {
    auto delegato = avviato();
    r.schermo->ritorno = true;
    r.chiamate->esegui("MotoreSchermo.avviaRicezione");
    ASSERT_NE(r.processo->receiver, nullptr);
    EXPECT_TRUE(r.processo->receiver->finestrellaNascosta);
    // A second request while the role runs does nothing.
    chiamate().clear();
    r.chiamate->esegui("MotoreSchermo.avviaRicezione");
    EXPECT_THAT(chiamate(), IsEmpty());
}

TEST_F(MasterAppDelegateTest, SenderSessionEndStopsTheEngineAndShowsThePickerLater) {
    auto delegato = avviato();
    r.controllo->sessione = true;
    r.controllo->puntatoreDiLa = true;
    r.chiamate->esegui("MotoreSchermo.avviaEstensione");
    EXPECT_THAT(chiamate(), ElementsAre("SCSceltaRapida.chiudiAperta", "Guida.onClose=", "Guida.nascondi",
                                        "RolePicker.nascondi", "SCFinestraSchermo.nascondiFinestre",
                                        "MotoreControllo.riprendiCursore", "MotoreSchermo.altroRuoloPartito",
                                        "AppMenuBarController.nascondi", "SenderEngine.init",
                                        "SenderEngine.avvioAutomatico"));
    EXPECT_EQ(r.schermo->virtuale(), 7u);
    chiamate().clear();

    r.chiamate->esegui("MotoreSchermo.fermaSessione");
    EXPECT_TRUE(haRiga("🖥 Schermo esteso: il Mac-schermo ha finito → chiudo l'estensione"));
    EXPECT_THAT(chiamate(), Contains("SenderEngine.stop"));
    EXPECT_THAT(chiamate(), Contains("AppRoleStore.forget"));
    EXPECT_EQ(r.schermo->virtuale(), std::nullopt);
    passa(std::chrono::milliseconds(100));
    EXPECT_THAT(chiamate(), Contains("RolePicker.mostra"));
}

TEST_F(MasterAppDelegateTest, QuitStopsTheSenderTwiceThenTheServicesInOrder) {
    auto delegato = avviato();
    delegato->estendiDaTastiera();
    chiamate().clear();

    EXPECT_TRUE(delegato->applicationShouldTerminate());
    delegato->applicationWillTerminate();

    EXPECT_THAT(chiamate(), ElementsAre("SenderEngine.stop", "SenderEngine.stop", "MotoreTrasferimento.ferma",
                                        "MotoreControllo.stacca", "MotoreControllo.spegni",
                                        "MotoreSpecchio.chiudiTutti", "MotoreSchermo.chiudiPerUscita",
                                        "AttesaSchermo.chiusura", "Assistenti.spegniCanale",
                                        "GlobalHotkey1.unregister", "GlobalHotkey2.unregister",
                                        "UpdateController.ferma", "DiagnosticsLogger.ferma"));
    EXPECT_THAT(r.controllo->motivi, ElementsAre("Orvanto si sta chiudendo."));
    EXPECT_FALSE(delegato->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(MasterAppDelegateTest, QuitInTindroEjectsTheStickAfterTheSession) {
    auto delegato = avviato(AppEdition::tindro);
    delegato->applicationShouldTerminate();
    delegato->applicationWillTerminate();
    EXPECT_THAT(chiamate(),
                ElementsAre("MotoreSchermo.chiudiPerUscita", "Tindro.espelliChiavetta", "DiagnosticsLogger.ferma"));
}

TEST_F(MasterAppDelegateTest, TindroQuitsWhenItsSessionEnds) {
    auto delegato = avviato(AppEdition::tindro);
    r.chiamate->esegui("MotoreSchermo.avviaRicezione");
    EXPECT_THAT(chiamate(), ElementsAre("SCSceltaRapida.chiudiAperta", "SCFinestraSchermo.nascondiFinestre",
                                        "ReceiverEngine.init", "ReceiverEngine.startAutoConnect"));
    chiamate().clear();
    r.chiamate->esegui("MotoreSchermo.fermaSessione");
    EXPECT_THAT(chiamate(), ElementsAre("termina"));
    EXPECT_TRUE(haRiga("🔌 Tindro: sessione finita → mi chiudo"));
}

TEST_F(MasterAppDelegateTest, HotkeysFollowTheRole) {
    auto delegato = avviato();
    r.chiamate->esegui("GlobalHotkey1.onTriggered");
    EXPECT_THAT(chiamate(), ElementsAre("SCSceltaRapida.mostra"));
    r.chiamate->esegui("GlobalHotkey2.onTriggered");
    EXPECT_THAT(chiamate(), ElementsAre("SCSceltaRapida.mostra", "FTSceltaRapida.mostra"));

    r.chiamate->esegui("MotoreSchermo.avviaRicezione");
    chiamate().clear();
    r.chiamate->esegui("GlobalHotkey1.onTriggered");
    EXPECT_THAT(chiamate(), IsEmpty());
    EXPECT_TRUE(haRiga("   → in Receiver mode, hotkey ignorata"));
}

// Extending, the shortcut brings the session's Stop only where no tray icon
// offers it.
TEST_F(MasterAppDelegateTest, TheScreenShortcutWhileExtendingShowsTheScreenWindowOnlyWithoutATray) {
    for (const bool vassoio : {true, false}) {
        registro::Tutti locale;
        r = locale;
        r.shell->vassoio = vassoio;
        auto delegato = avviato();
        delegato->estendiDaTastiera();
        ASSERT_EQ(delegato->currentRole(), AppRole::sender);
        chiamate().clear();
        r.chiamate->esegui("GlobalHotkey1.onTriggered");
        if (vassoio) {
            EXPECT_THAT(chiamate(), IsEmpty());
            EXPECT_TRUE(haRiga("   → già in modalità Sender, no-op"));
        } else {
            EXPECT_THAT(chiamate(), ElementsAre("SCFinestraSchermo.mostra"));
        }
    }
}

TEST_F(MasterAppDelegateTest, AShortcutWhosePickerIsNotBuiltIsNotTaken) {
    struct Caso {
        bool schermo, file;
        std::vector<std::string> registrate;
    };
    for (const auto& caso : {Caso{false, false, {}}, Caso{true, false, {"GlobalHotkey1.register(14,768)"}},
                             Caso{false, true, {"GlobalHotkey2.register(7,768)"}}}) {
        registro::Tutti locale;
        r = locale;
        r.finestreSchermo->pronta = caso.schermo;
        r.finestreAltre->pronta = caso.file;
        auto delegato = crea();
        delegato->applicationWillFinishLaunching();
        delegato->applicationDidFinishLaunching();
        std::vector<std::string> registrate;
        for (const auto& chiamata : chiamate())
            if (chiamata.find(".register(") != std::string::npos) registrate.push_back(chiamata);
        EXPECT_EQ(registrate, caso.registrate);
    }
}

TEST_F(MasterAppDelegateTest, ReopenShowsTheRightWindow) {
    struct Caso {
        std::optional<AppRole> ruolo;
        bool visibile;
        std::vector<std::string> attese;
        bool vassoio = true;
    };
    for (const auto& caso : {Caso{std::nullopt, false,
                                  {"RolePicker.nascondi", "RolePickerWindow.init", "MenuApp.installa",
                                   "RolePicker.mostra", "attiva", "AppMenuBarController.mostra"}},
                             Caso{std::nullopt, true, {}},
                             Caso{AppRole::receiver, true, {"RolePickerWindow.init", "RolePicker.mostra", "attiva"}},
                             Caso{AppRole::sender, false, {"RolePickerWindow.init", "RolePicker.mostra", "attiva"}},
                             // With no tray the second launch is the way to the session's Stop.
                             Caso{AppRole::sender, false, {"SCFinestraSchermo.mostra"}, false}}) {
        registro::Tutti locale;
        r = locale;
        r.shell->vassoio = caso.vassoio;
        r.processo->ruolo = caso.ruolo;
        auto delegato = avviato();
        r.shell->visibile = caso.visibile;
        EXPECT_TRUE(delegato->applicationShouldHandleReopen());
        EXPECT_THAT(chiamate(), ElementsAreArray(caso.attese));
    }
}

TEST_F(MasterAppDelegateTest, LinksAreLoggedCleanAndHandedToTheCommands) {
    auto delegato = crea();
    delegato->gestisciIndirizzo("orvanto://estendi"); // before the launch: not taken
    delegato->applicationWillFinishLaunching();
    delegato->gestisciIndirizzo("orvanto://estendi?nome=a\x1b[2Jb\nc");
    delegato->gestisciIndirizzo("non è un indirizzo");
    delegato->gestisciIndirizzo("");

    EXPECT_THAT(r.connettore->ricevuti, ElementsAre("orvanto://estendi?nome=a[2Jbc"));
    EXPECT_TRUE(haRiga("[Orvanto] 🔗 Indirizzo ricevuto: orvanto://estendi?nome=a[2Jbc"));
}

TEST_F(MasterAppDelegateTest, ClosuresDoNothingOnceTheDelegateIsGone) {
    auto delegato = avviato();
    r.chiamate->esegui("MotoreSchermo.avviaRicezione");
    auto receiver = r.processo->receiver;
    delegato.reset();
    coda.drain();
    chiamate().clear();

    for (const auto& [slot, azione] : r.chiamate->azioni) {
        if (slot != "GlobalHotkey2.onTriggered" && azione) azione();
    }
    receiver->onChangeModeRequested();
    receiver->onConnessionePersa();
    EXPECT_EQ(r.schermo->ruolo(), std::nullopt);
    EXPECT_EQ(r.chiamate->ruoli["AttrezziOrvanto.ruolo"](), std::nullopt);
    EXPECT_FALSE(r.finestreSchermo->estendo());
    DispositivoSchermo schermo;
    schermo.nome = "Schermo";
    schermo.servizio = "s";
    schermo.riproduceAudio = true;
    EXPECT_FALSE(r.finestreSchermo->capacita(schermo).first);
    EXPECT_THAT(chiamate(), IsEmpty());

    // The file shortcut still opens its picker.
    r.chiamate->esegui("GlobalHotkey2.onTriggered");
    EXPECT_THAT(chiamate(), ElementsAre("FTSceltaRapida.mostra"));
}

TEST_F(MasterAppDelegateTest, TheDeviceWindowLearnsWhetherADevicePlaysSoundAndThePermission) {
    auto delegato = avviato();
    DispositivoSchermo schermo;
    schermo.nome = "Schermo";
    schermo.servizio = "s";
    EXPECT_EQ(r.finestreSchermo->capacita(schermo), std::pair(false, PermessoAudio::nonChiesto));
    schermo.riproduceAudio = true;
    EXPECT_EQ(r.finestreSchermo->capacita(schermo), std::pair(true, PermessoAudio::dato));
}

TEST_F(MasterAppDelegateTest, NothingHandedOutKeepsTheServicesAlive) {
    auto delegato = avviato();
    r.chiamate->esegui("MotoreSchermo.avviaRicezione");
    std::weak_ptr<registro::Chiamate> elenco = r.chiamate;
    std::weak_ptr<registro::FinestreAltre> finestre = r.finestreAltre;
    delegato.reset();
    coda.drain();
    // The services keep the closures they were handed; once nothing else
    // holds the services, those closures must not hold them either.
    r = registro::Tutti{};
    EXPECT_TRUE(finestre.expired());
    EXPECT_TRUE(elenco.expired());
}

TEST_F(MasterAppDelegateTest, GuideOpensOnceAndSwitchesSection) {
    r.guida->decisione = {0, true};
    auto delegato = avviato();
    r.chiamate->esegui("PCControlWindowController.apriGuida");
    r.chiamate->esegui("FTTransferWindowController.apriGuida");
    r.shell->sezione(99); // not a section: the default page
    EXPECT_THAT(chiamate(), ElementsAre("GDWindowController.init(section:4)", "Guida.onClose=", "Guida.mostra",
                                        "attiva", "Guida.showSection(3)", "Guida.mostra", "attiva", "Guida.mostra",
                                        "attiva"));
    chiamate().clear();
    r.chiamate->esegui("Guida.onClose");
    coda.drain();
    r.chiamate->esegui("SCFinestraSchermo.apriGuida");
    EXPECT_THAT(chiamate(), ElementsAre("GDWindowController.init(section:1)", "Guida.onClose=", "Guida.mostra",
                                        "attiva"));
}

TEST_F(MasterAppDelegateTest, ConnectionInProgressNamesControlThenTransfer) {
    auto delegato = avviato();
    EXPECT_EQ(r.schermo->connessione(), std::nullopt);
    r.trasferimento->staOccupato = true;
    EXPECT_EQ(r.schermo->connessione(),
              (MotoreSchermo::ConnessioneInCorso{MotoreSchermo::ConnessioneInCorso::Tipo::trasferimento, {}}));
    r.controllo->sessione = true;
    r.controllo->attuale = MotoreControllo::Sessione{"Mac di Anna", true, false};
    EXPECT_EQ(r.schermo->connessione(),
              (MotoreSchermo::ConnessioneInCorso{MotoreSchermo::ConnessioneInCorso::Tipo::controllo, "Mac di Anna"}));

    r.chiamate->esegui("MotoreSchermo.chiudiConnessioneInCorso");
    EXPECT_THAT(chiamate(), ElementsAre("MotoreControllo.stacca", "MotoreTrasferimento.fermaTutto"));
    EXPECT_THAT(r.controllo->motivi, ElementsAre(L10n::text("sc.conn.corso.staccato")));
}

TEST_F(MasterAppDelegateTest, DisconnectFromTheDeviceWindow) {
    auto delegato = avviato();
    r.schermo->sessione = true;
    r.chiamate->esegui("SCFinestraSchermo.disconnetti");
    EXPECT_THAT(chiamate(), ElementsAre("MotoreSchermo.ferma"));

    r.schermo->sessione = false;
    delegato->estendiDaTastiera();
    chiamate().clear();
    r.chiamate->esegui("SCFinestraSchermo.disconnetti");
    EXPECT_THAT(r.schermo->motivi, ElementsAre("«Disconnetti» nella finestra del dispositivo"));
    EXPECT_THAT(chiamate(), Contains("SenderEngine.stop"));
    EXPECT_EQ(delegato->currentRole(), std::nullopt);
}

} // namespace
} // namespace orvanto
