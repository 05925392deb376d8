#include "screen/ui/SCRolePickerRow.hpp"

#include "control/ui/PCPermessoTendinaController.hpp"
#include "control/ui/PCRolePickerDot.hpp"
#include "foundation/L10n.hpp"
#include "foundation/ui/Colori.hpp"
#include "foundation/ui/PulsanteInfo.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "foundation/ui/Rotella.hpp"
#include "foundation/ui/TendinaAperta.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/CorniceElenco.hpp"
#include "screen/ui/FondoRigaInUso.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "screen/ui/SCFinestraSchermo.hpp"
#include "screen/ui/SCRigaDispositivo.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Stato = SCRigaDispositivo::Stato;

DispositivoSchermo schermo(std::string servizio, std::optional<std::string> codice = std::nullopt) {
    DispositivoSchermo d;
    d.nome = "Schermo " + servizio;
    d.servizio = std::move(servizio);
    d.codice = std::move(codice);
    return d;
}

std::vector<DispositivoSchermo> schermi(int quanti) {
    std::vector<DispositivoSchermo> elenco;
    for (int i = 0; i < quanti; ++i) elenco.push_back(schermo(std::to_string(i), "C" + std::to_string(i)));
    return elenco;
}

std::string testoDi(const char* chiave) { return L10n::text(chiave); }

QPushButton* pulsante(SCRigaDispositivo* riga) { return riga->findChild<QPushButton*>(); }
bool separata(SCRigaDispositivo* riga) {
    for (QFrame* linea : riga->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        if (linea->frameShape() == QFrame::HLine) return true;
    return false;
}

class SCRolePickerRowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }
    void SetUp() override {
        // The screen window the header gear shows: this test's, on the scripted engine.
        SCFinestraSchermo::Dipendenze d;
        d.motore = &motore;
        d.principale = &principale;
        d.permessoRegistrazione = [] { return true; };
        d.chiudiSceltaRapida = [] {};
        finestraSchermo = std::make_unique<SCFinestraSchermo>(std::move(d));
        motore.impostaStato(StatoSchermo::inAscolto());
        principale.drain();
    }
    void TearDown() override {
        riga.reset();
        TendinaAperta::chiudi();
        SCRolePickerRow::preparaChiavetta = preparaPrima;
        finestraSchermo.reset();
    }

    SCRolePickerRow& nuova() {
        SCRolePickerRow::Ambiente a;
        a.motore = &motore;
        a.principale = &principale;
        a.verificaPermesso = [this] { return permesso; };
        a.richiediPermesso = [this] {
            ++richieste;
            return permesso;
        };
        riga = std::make_unique<SCRolePickerRow>(std::move(a));
        riga->resize(580, riga->sizeHint().height());
        riga->show();
        scorri();
        return *riga;
    }

    // The engine's observers run on the main queue, as do the row's timers.
    void scorri(Clock::Duration quanto = {}) {
        orologio.advance(quanto);
        principale.drain();
        // New rows show once the event loop turns; the list's layout then takes them.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    std::vector<std::string> nomi() const {
        std::vector<std::string> n;
        for (SCRigaDispositivo* r : riga->righe())
            for (QLabel* etichetta : r->findChildren<QLabel*>())
                if (!etichetta->text().isEmpty()) {
                    n.push_back(etichetta->text().toStdString());
                    break;
                }
        return n;
    }
    std::vector<Stato> stati() const {
        std::vector<Stato> s;
        for (SCRigaDispositivo* r : riga->righe()) s.push_back(r->stato());
        return s;
    }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    std::unique_ptr<SCFinestraSchermo> finestraSchermo;
    bool permesso = true;
    int richieste = 0;
    std::unique_ptr<SCRolePickerRow> riga;
    const std::function<void(QWidget*)> preparaPrima = SCRolePickerRow::preparaChiavetta;
};

TEST_F(SCRolePickerRowTest, OffWithNothingFoundSaysSoInTheStatusAndTheList) {
    motore.impostaStato(StatoSchermo::spento());
    SCRolePickerRow& r = nuova();
    EXPECT_EQ(r.pallino()->tinta(), Colori::etichettaTerziaria);
    EXPECT_EQ(r.statoTesto()->text().toStdString(), testoDi("sc.stato.spento"));
    EXPECT_TRUE(r.vuoto()->isVisible());
    EXPECT_EQ(r.vuoto()->text().toStdString(), testoDi("sc.vuoto.spento"));
    EXPECT_FALSE(r.scorrimento()->isVisible());
    EXPECT_EQ(r.cornice()->height(), 2 * SCRolePickerRow::altezzaRiga + 4);
}

TEST_F(SCRolePickerRowTest, TheStatusFollowsTheEngineWithItsOverrides) {
    struct Caso {
        const char* cosa;
        std::function<void()> prepara;
        Colori::Ruolo pallino;
        std::function<std::string()> testo;
        Colori::Ruolo tintaTesto = Colori::etichettaSecondaria;
    };
    const auto fisso = [](std::string testo) { return [testo] { return testo; }; };
    const std::vector<Caso> casi{
        {"one screen found", [&] { motore.impostaTrovati(schermi(1)); }, Colori::blu,
         [&] { return L10n::format("sc.stato.trovato.uno", {1, motore.descrizioneCollegamenti()}); }},
        {"two screens found", [&] { motore.impostaTrovati(schermi(2)); }, Colori::blu,
         [&] { return L10n::format("sc.stato.trovati", {2, motore.descrizioneCollegamenti()}); }},
        {"a notice", [&] { motore.impostaAvviso(MotoreSchermo::Avviso{"Non risponde", false}); }, Colori::blu,
         fisso("Non risponde"), Colori::arancione},
        {"a grave notice", [&] { motore.impostaAvviso(MotoreSchermo::Avviso{"Rifiutato", true}); }, Colori::blu,
         fisso("Rifiutato"), Colori::rosso},
        {"a returning device over the notice", [&] { motore.impostaRitorno(schermo("r", "R")); }, Colori::arancione,
         fisso(L10n::format("rolepicker.transfer.state.reconnecting", {"Schermo r"}))},
        {"in session", [&] { motore.impostaSessione("Studio", true, std::nullopt); }, Colori::verde,
         fisso(motore.testoStato("Studio", true))},
        {"no network",
         [&] {
             motore.impostaRitorno(std::nullopt);
             motore.impostaAvviso(std::nullopt);
             motore.impostaStato(StatoSchermo::senzaRete());
         },
         Colori::rosso, fisso(testoDi("sc.stato.senza.rete"))},
    };
    SCRolePickerRow& r = nuova();
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        c.prepara();
        scorri();
        EXPECT_EQ(r.pallino()->tinta(), c.pallino);
        EXPECT_EQ(r.statoTesto()->text().toStdString(), c.testo());
        EXPECT_EQ(r.statoTesto()->palette().color(QPalette::WindowText), Colori::colore(c.tintaTesto, r.palette()));
    }
}

TEST_F(SCRolePickerRowTest, TheStatusToolTipReadsANameWithMarkupAsWritten) {
    motore.impostaStato(StatoSchermo::inCorso("<b>Studio</b> & <i>Anna</i>"));
    SCRolePickerRow& r = nuova();
    const QString testo = r.statoTesto()->text();
    EXPECT_EQ(testo.toStdString(), L10n::format("sc.stato.collego", {"<b>Studio</b> & <i>Anna</i>"}));
    QTextDocument letto;
    letto.setHtml(r.statoTesto()->toolTip());
    EXPECT_EQ(letto.toPlainText().toStdString(), testo.toStdString());
}

TEST_F(SCRolePickerRowTest, OfTwoScreensTheOneInSessionIsInUseAndTheOtherBusy) {
    motore.impostaTrovati(schermi(2));
    motore.impostaRichiesta("1", std::nullopt, false, 0);
    motore.impostaSessione("Schermo 1", true, std::nullopt);
    SCRolePickerRow& r = nuova();
    ASSERT_EQ(stati(), (std::vector<Stato>{Stato::occupato, Stato::inUso}));
    EXPECT_EQ(r.pallino()->tinta(), Colori::verde);
    SCRigaDispositivo* inUso = r.righe()[1];
    EXPECT_NE(inUso->findChild<FondoRigaInUso*>(), nullptr);
    EXPECT_EQ(pulsante(inUso)->text().toStdString(), testoDi("sc.riga.ferma"));
    EXPECT_EQ(r.righe()[0]->findChild<FondoRigaInUso*>(), nullptr);
    EXPECT_TRUE(r.scorrimento()->isVisible());
    EXPECT_FALSE(r.vuoto()->isVisible());
}

TEST_F(SCRolePickerRowTest, AReturningDeviceNotFoundYetIsListedFirstWithASpinner) {
    motore.impostaTrovati(schermi(2));
    SCRolePickerRow& r = nuova();
    motore.impostaRitorno(schermo("r", "R"));
    scorri();
    ASSERT_EQ(nomi(), (std::vector<std::string>{"Schermo r", "Schermo 0", "Schermo 1"}));
    EXPECT_EQ(stati(), (std::vector<Stato>{Stato::inCorso, Stato::libero, Stato::libero}));
    SCRigaDispositivo* ritorno = r.righe()[0];
    EXPECT_TRUE(ritorno->findChild<Rotella*>()->gira());
    EXPECT_EQ(pulsante(ritorno)->text().toStdString(), testoDi("common.button.cancel"));
    EXPECT_EQ(r.statoTesto()->text().toStdString(),
              L10n::format("rolepicker.transfer.state.reconnecting", {"Schermo r"}));
    pulsante(ritorno)->click();
    EXPECT_EQ(motore.azioni, (std::vector<std::string>{"annulla"}));
}

TEST_F(SCRolePickerRowTest, ANewLastUsedScreenScrollsTheListToTheTopOnce) {
    motore.impostaTrovati(schermi(4));
    SCRolePickerRow& r = nuova();
    QScrollBar* barra = r.scorrimento()->verticalScrollBar();
    const auto scorriInFondo = [&] {
        barra->setValue(barra->maximum());
        return barra->value();
    };
    int giu = scorriInFondo();
    ASSERT_GT(giu, 0);

    // Refreshes that bring nothing new to the top leave the list where the user put it.
    motore.impostaAvviso(MotoreSchermo::Avviso{"Non risponde", false});
    scorri();
    EXPECT_EQ(barra->value(), giu);

    motore.impostaUltimoMonitor("C3");
    scorri();
    EXPECT_EQ(nomi().front(), "Schermo 3");
    EXPECT_EQ(barra->value(), 0);

    giu = scorriInFondo();
    motore.impostaTrovati(schermi(5));
    scorri();
    EXPECT_EQ(r.righe().size(), 5u);
    EXPECT_EQ(barra->value(), giu);
}

// A refresh keeps each screen's row, so that the keyboard's and a screen
// reader's focus on its button outlives it, whatever changed.
TEST_F(SCRolePickerRowTest, FocusOnARowsButtonOutlivesRefreshes) {
    motore.impostaTrovati(schermi(2));
    SCRolePickerRow& r = nuova();
    r.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&r));
    const QPointer<QPushButton> bottone = pulsante(r.righe()[1]);
    bottone->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), bottone.data());
    QAccessibleInterface* letto = QAccessible::queryAccessibleInterface(bottone);
    ASSERT_NE(letto, nullptr);
    const QAccessible::Id idLetto = QAccessible::uniqueId(letto);

    struct Caso {
        const char* cosa;
        std::function<void()> cambia;
        std::vector<std::string> nomi;
        const char* titolo;
    };
    const Caso casi[] = {
        {"another row's name",
         [&] {
             auto elenco = schermi(2);
             elenco[0].nome = "Rinominato";
             motore.impostaTrovati(elenco);
         },
         {"Rinominato", "Schermo 1"}, "sc.riga.estendi"},
        {"the row above gone, a new one below",
         [&] { motore.impostaTrovati({schermo("1", "C1"), schermo("2", "C2")}); }, {"Schermo 1", "Schermo 2"},
         "sc.riga.estendi"},
        {"its own state and texts",
         [&] {
             auto elenco = std::vector{schermo("1", "C1"), schermo("2", "C2")};
             elenco[0].nome = "Studio";
             motore.impostaTrovati(elenco);
             motore.impostaRichiesta("1", std::nullopt, false, 0);
             motore.impostaStato(StatoSchermo::inCorso("Studio"));
         },
         {"Studio", "Schermo 2"}, "common.button.cancel"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        c.cambia();
        scorri();
        ASSERT_EQ(nomi(), c.nomi);
        ASSERT_TRUE(bottone) << "the row was made anew";
        SCRigaDispositivo* sua = nullptr;
        for (SCRigaDispositivo* riga : r.righe())
            if (riga->id() == "C1") sua = riga;
        ASSERT_NE(sua, nullptr);
        EXPECT_EQ(pulsante(sua), bottone.data());
        EXPECT_EQ(QApplication::focusWidget(), bottone.data());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(bottone), letto);
        EXPECT_EQ(QAccessible::uniqueId(letto), idLetto);
        EXPECT_EQ(letto->text(QAccessible::Name).toStdString(), testoDi(c.titolo));
    }
}

// A refreshed row shows its new state whole: background, spinner, gear, separator.
TEST_F(SCRolePickerRowTest, ARowRefreshedInPlaceTakesItsNewStateWhole) {
    motore.impostaTrovati(schermi(2));
    SCRolePickerRow& r = nuova();
    SCRigaDispositivo* prima = r.righe()[0];
    ASSERT_TRUE(separata(prima));

    motore.impostaRichiesta("0", std::nullopt, false, 0);
    motore.impostaSessione("Schermo 0", true, std::nullopt);
    motore.impostaTrovati(schermi(1));
    scorri();
    ASSERT_EQ(r.righe().size(), 1u);
    ASSERT_EQ(r.righe()[0], prima);
    EXPECT_EQ(prima->stato(), Stato::inUso);
    EXPECT_NE(prima->findChild<FondoRigaInUso*>(), nullptr);
    EXPECT_FALSE(separata(prima)) << "the last row has none";
    EXPECT_EQ(pulsante(prima)->text().toStdString(), testoDi("sc.riga.ferma"));

    motore.impostaStato(StatoSchermo::inAscolto());
    motore.impostaRichiesta(std::nullopt, std::nullopt, false, 0);
    motore.impostaTrovati(schermi(2));
    scorri();
    ASSERT_EQ(r.righe()[0], prima);
    EXPECT_EQ(prima->stato(), Stato::libero);
    EXPECT_EQ(prima->findChild<FondoRigaInUso*>(), nullptr);
    EXPECT_TRUE(separata(prima));
    EXPECT_FALSE(prima->findChild<Rotella*>()->gira());
    EXPECT_EQ(pulsante(prima)->text().toStdString(), testoDi("sc.riga.estendi"));
    EXPECT_TRUE(pulsante(prima)->isEnabled());
}

TEST_F(SCRolePickerRowTest, RowButtonsActOnTheEngineAndTheGearOpensTheDevicesWindow) {
    motore.impostaTrovati(schermi(2));
    SCRolePickerRow& r = nuova();
    pulsante(r.righe()[1])->click();
    EXPECT_EQ(motore.azioni, (std::vector<std::string>{"estendi 1 aMano"}));

    motore.impostaRichiesta("0", std::nullopt, false, 0);
    motore.impostaStato(StatoSchermo::inCorso("Schermo 0"));
    scorri();
    ASSERT_EQ(stati(), (std::vector<Stato>{Stato::inCorso, Stato::occupato}));
    pulsante(r.righe()[0])->click();

    motore.impostaSessione("Schermo 0", true, std::nullopt);
    scorri();
    ASSERT_EQ(stati(), (std::vector<Stato>{Stato::inUso, Stato::occupato}));
    pulsante(r.righe()[0])->click();
    EXPECT_EQ(motore.azioni, (std::vector<std::string>{"estendi 1 aMano", "annulla", "ferma"}));

    QToolButton* ingranaggio = r.righe()[0]->findChild<QToolButton*>();
    ASSERT_TRUE(ingranaggio && ingranaggio->isVisible());
    ingranaggio->click();
    SCFinestraDispositivo* dispositivo = SCFinestraDispositivo::finestra("C0");
    ASSERT_NE(dispositivo, nullptr);
    EXPECT_TRUE(dispositivo->isVisible());
    delete dispositivo;
}

TEST_F(SCRolePickerRowTest, TheLightShowsWhileTheScreenCannotBeRecordedAndExplainsIt) {
    SCRolePickerRow& r = nuova();
    EXPECT_TRUE(r.spiaPermesso()->isHidden());

    permesso = false;
    scorri(2s);
    ASSERT_FALSE(r.spiaPermesso()->isHidden());

    r.spiaPermesso()->click();
    QWidget* prima = r.tendina();
    ASSERT_NE(prima, nullptr);
    EXPECT_TRUE(prima->isVisible());
    EXPECT_GE(prima->geometry().top(), r.spiaPermesso()->mapToGlobal(QPoint(0, 0)).y());
    auto* contenuto = dynamic_cast<PCPermessoTendinaController*>(TendinaAperta::contenuto());
    ASSERT_NE(contenuto, nullptr);
    EXPECT_EQ(contenuto->chiaveTitolo(), "sc.permesso.titolo");

    // A second click puts a new popover in place of the first.
    r.spiaPermesso()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(r.tendina(), nullptr);
    EXPECT_NE(r.tendina(), prima);

    // Its button checks again, once, and closes it.
    contenuto = dynamic_cast<PCPermessoTendinaController*>(TendinaAperta::contenuto());
    ASSERT_NE(contenuto, nullptr);
    contenuto->findChild<QPushButton*>(QStringLiteral("pulsante"))->click();
    EXPECT_EQ(richieste, 1);
    EXPECT_FALSE(r.tendina() && r.tendina()->isVisible());

    r.spiaPermesso()->click();
    ASSERT_TRUE(r.tendina() && r.tendina()->isVisible());
    permesso = true;
    // Only the row's timer runs: the offscreen platform closes a popup
    // whenever Qt's own events are processed.
    orologio.advance(2s);
    principale.drain();
    EXPECT_TRUE(r.spiaPermesso()->isHidden());
    EXPECT_FALSE(r.tendina() && r.tendina()->isVisible());
    EXPECT_EQ(richieste, 1);
}

TEST_F(SCRolePickerRowTest, NoLightWhereThisComputerCannotExtend) {
    permesso = false;
    motore.impostaPuoEstendere(false);
    SCRolePickerRow& r = nuova();
    scorri(2s);
    EXPECT_TRUE(r.spiaPermesso()->isHidden());
}

TEST_F(SCRolePickerRowTest, TheHeaderGearShowsTheScreenWindow) {
    SCRolePickerRow& r = nuova();
    ASSERT_EQ(SCFinestraSchermo::corrente(), finestraSchermo.get());
    EXPECT_FALSE(finestraSchermo->isVisible());
    QTest::mouseClick(r.ingranaggio(), Qt::LeftButton);
    EXPECT_TRUE(finestraSchermo->isVisible());
}

TEST_F(SCRolePickerRowTest, TheStickButtonPreparesAStickWithTheWindow) {
    std::vector<QWidget*> finestre;
    SCRolePickerRow::preparaChiavetta = [&](QWidget* finestra) { finestre.push_back(finestra); };
    QWidget finestra;
    SCRolePickerRow& r = nuova();
    r.setParent(&finestra);
    r.preparaChiavettaPremuto();
    EXPECT_EQ(finestre, (std::vector<QWidget*>{&finestra}));
    r.setParent(nullptr);
}

TEST_F(SCRolePickerRowTest, AClickOnTheStickButtonStartsThePreparation) {
    int preparate = 0;
    SCRolePickerRow::preparaChiavetta = [&](QWidget*) { ++preparate; };
    SCRolePickerRow& r = nuova();
    EXPECT_TRUE(r.chiavetta()->isEnabled());
    EXPECT_NE(r.chiavetta()->toolTip().toStdString(), testoDi("common.not_available_yet"));
    QTest::mouseClick(r.chiavetta(), Qt::LeftButton);
    EXPECT_EQ(preparate, 1);
}

TEST_F(SCRolePickerRowTest, EachRowHasItsOwnObserverAndTakesItAway) {
    SCRolePickerRow& r = nuova();
    const std::string chiave = r.chiaveOsservatore();
    EXPECT_EQ(chiave.rfind("rolepicker-schermo-", 0), 0u);
    EXPECT_EQ(chiave.find_first_not_of("0123456789", std::string("rolepicker-schermo-").size()), std::string::npos);
    SCRolePickerRow seconda({&motore, &principale, [] { return true; }, [] { return true; }});
    EXPECT_NE(seconda.chiaveOsservatore(), chiave);
    EXPECT_TRUE(motore.suCambiamento.count(chiave));
    riga.reset();
    EXPECT_FALSE(motore.suCambiamento.count(chiave));
    EXPECT_TRUE(motore.suCambiamento.count(seconda.chiaveOsservatore()));
}

TEST_F(SCRolePickerRowTest, EveryControlHasAnAccessibleName) {
    permesso = false;
    motore.impostaTrovati(schermi(2));
    SCRolePickerRow& r = nuova();
    scorri(2s);
    for (QAbstractButton* b : r.findChildren<QAbstractButton*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << b->metaObject()->className();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(r.ingranaggio())->text(QAccessible::Name).toStdString(),
              testoDi("sc.fascia.impostazioni"));
}

} // namespace
} // namespace orvanto
