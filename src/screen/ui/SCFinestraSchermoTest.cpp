#include "screen/ui/SCFinestraSchermo.hpp"

#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCDecision.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"
#include "receiver/pipeline/LaunchStatusSetting.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/StatoAttesa.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCFinestraDispositivo.hpp"
#include "screen/ui/SCRigaStato.hpp"
#include "sender/pipeline/ui/AvvisoRegistrazioneSchermo.hpp"
#include "support/CapturedLog.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestoSuggerimento.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

DispositivoSchermo schermo(std::string servizio) {
    DispositivoSchermo d;
    d.nome = "Schermo " + servizio;
    d.servizio = std::move(servizio);
    return d;
}

std::string testo(const char* chiave) { return L10n::text(chiave); }

class FinestraSchermo : public ::testing::Test {
  protected:
    void SetUp() override {
        offscreenApplication();
        isolateSettings();
        ::unsetenv("ORVANTO_LOCKDOWN");
        Lockdown::imposta(false);
        AutorizzazioniSchermo::dimenticaTutte();
        for (auto chiave : {DurataAttesa::chiavePreferenza, ModoAttesa::chiavePreferenza,
                            LaunchStatusSetting::preventStandbyKey})
            Defaults::standard().remove(chiave);
        motore.impostaStato(StatoSchermo::inAscolto());
        finestra = std::make_unique<SCFinestraSchermo>(dipendenze());
        principale.drain();
    }
    void TearDown() override {
        finestra.reset();
        Lockdown::imposta(false);
    }

    SCFinestraSchermo::Dipendenze dipendenze() {
        SCFinestraSchermo::Dipendenze d;
        d.motore = &motore;
        d.principale = &principale;
        d.permessoRegistrazione = [this] { return permesso; };
        d.chiudiSceltaRapida = [this] { ++chiusureSceltaRapida; };
        return d;
    }

    // The engine's observers and the notifications run on the main queue.
    void scorri() { principale.drain(); }

    std::string scelto() const { return finestra->trovati().at(static_cast<std::size_t>(finestra->elenco()->currentIndex())).servizio; }

    ManualClock orologio;
    MainQueue principale{orologio};
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    bool permesso = false;
    int chiusureSceltaRapida = 0;
    std::unique_ptr<SCFinestraSchermo> finestra;
};

TEST_F(FinestraSchermo, IsTheOneInstanceAndHidesOnClose) {
    EXPECT_EQ(SCFinestraSchermo::corrente(), finestra.get());
    SCFinestraSchermo seconda(dipendenze());
    EXPECT_EQ(SCFinestraSchermo::corrente(), finestra.get());
    finestra->show();
    finestra->close();
    EXPECT_TRUE(finestra->isHidden());
    EXPECT_EQ(SCFinestraSchermo::corrente(), finestra.get()) << "closing keeps the window";
    finestra.reset();
    EXPECT_EQ(SCFinestraSchermo::corrente(), nullptr);
    EXPECT_EQ(motore.suCambiamento.size(), 1u) << "only the second window's observer is left";
}

TEST_F(FinestraSchermo, ButtonsFollowTheEngineThroughItsNotice) {
    motore.impostaTrovati({schermo("a")});
    motore.impostaStato(StatoSchermo::inCorso("Schermo a"));
    scorri();
    EXPECT_EQ(finestra->ferma()->text().toStdString(), testo("common.button.cancel"));
    EXPECT_TRUE(finestra->ferma()->isEnabled());
    EXPECT_FALSE(finestra->estendi()->isEnabled());
    QTest::mouseClick(finestra->ferma(), Qt::LeftButton);
    EXPECT_EQ(motore.azioni.back(), "annulla");

    motore.impostaSessione("Schermo a", true, std::nullopt);
    scorri();
    EXPECT_EQ(finestra->ferma()->text().toStdString(), testo("sc.riga.ferma"));
    EXPECT_FALSE(finestra->interruttore()->isEnabled()) << "no switching off in session";
    QTest::mouseClick(finestra->ferma(), Qt::LeftButton);
    EXPECT_EQ(motore.azioni.back(), "ferma");

    motore.impostaStato(StatoSchermo::inAscolto());
    scorri();
    EXPECT_TRUE(finestra->interruttore()->isEnabled());
    EXPECT_TRUE(finestra->estendi()->isEnabled());
    EXPECT_FALSE(finestra->ferma()->isEnabled());
    QTest::mouseClick(finestra->estendi(), Qt::LeftButton);
    EXPECT_EQ(motore.azioni.back(), "estendi a aMano");
}

TEST_F(FinestraSchermo, SelectionFollowsTheServiceAcrossChanges) {
    motore.impostaTrovati({schermo("a"), schermo("b"), schermo("c")});
    scorri();
    finestra->elenco()->setCurrentIndex(2);
    motore.impostaTrovati({schermo("c"), schermo("a"), schermo("b")});
    scorri();
    EXPECT_EQ(scelto(), "c") << "kept across a reorder";
    motore.impostaRichiesta("b", std::nullopt, false, 0);
    motore.impostaTrovati({schermo("a"), schermo("b")});
    scorri();
    EXPECT_EQ(scelto(), "b") << "gone: the one in use";
    motore.impostaRichiesta(std::nullopt, std::nullopt, false, 0);
    finestra->elenco()->setCurrentIndex(1);
    motore.impostaTrovati({schermo("x"), schermo("y")});
    scorri();
    EXPECT_EQ(scelto(), "x") << "then the first";
}

TEST_F(FinestraSchermo, NoScreenOneItemAndNothingToExtend) {
    motore.impostaTrovati({});
    scorri();
    ASSERT_EQ(finestra->elenco()->count(), 1);
    EXPECT_EQ(finestra->elenco()->itemText(0).toStdString(), testo("sc.finestra.nessuno"));
    EXPECT_FALSE(finestra->estendi()->isEnabled());
    EXPECT_FALSE(finestra->impostazioniDispositivo()->isEnabled());
    QTest::mouseClick(finestra->estendi(), Qt::LeftButton);
    EXPECT_TRUE(motore.azioni.empty());
}

TEST_F(FinestraSchermo, AScreenOnlyComputerCannotExtend) {
    motore.impostaTrovati({schermo("a")});
    motore.impostaPuoEstendere(false);
    scorri();
    EXPECT_FALSE(finestra->estendi()->isEnabled());
    EXPECT_FALSE(finestra->impostazioniDispositivo()->isEnabled());
    EXPECT_EQ(finestra->estendi()->toolTip().toStdString(), testo("sc.riga.solo.schermo"));
}

TEST_F(FinestraSchermo, LockdownLocksWiFiAndRefreshesAtOnce) {
    motore.impostaWiFi(true);
    scorri();
    EXPECT_TRUE(finestra->usaWiFi()->isChecked());
    EXPECT_TRUE(finestra->lucchettoWiFi()->isHidden());
    Lockdown::imposta(true);
    scorri();
    EXPECT_FALSE(finestra->usaWiFi()->isChecked());
    EXPECT_FALSE(finestra->usaWiFi()->isEnabled());
    EXPECT_FALSE(finestra->lucchettoWiFi()->isHidden());
    Lockdown::imposta(false);
    scorri();
    EXPECT_TRUE(finestra->usaWiFi()->isEnabled());
    EXPECT_TRUE(finestra->lucchettoWiFi()->isHidden());
}

TEST_F(FinestraSchermo, SwitchAndBoxesGoToTheEngine) {
    finestra->show();
    QTest::mouseClick(finestra->interruttore(), Qt::LeftButton);
    QTest::mouseClick(finestra->automatico(), Qt::LeftButton);
    QTest::mouseClick(finestra->usaWiFi(), Qt::LeftButton);
    EXPECT_EQ(motore.azioni, (std::vector<std::string>{"spegni", "automatico false", "wifiAmmesso false"}));
}

TEST_F(FinestraSchermo, ReturnExtendsOnlyWhileEstendiIsEnabled) {
    motore.impostaTrovati({schermo("a")});
    scorri();
    finestra->show();
    QTest::keyClick(finestra.get(), Qt::Key_Return);
    EXPECT_EQ(motore.azioni, (std::vector<std::string>{"estendi a aMano"}));
    motore.impostaStato(StatoSchermo::inCorso("Schermo a"));
    scorri();
    QTest::keyClick(finestra.get(), Qt::Key_Return);
    EXPECT_EQ(motore.azioni.size(), 1u);
}

TEST_F(FinestraSchermo, TheGearOpensTheSelectedScreensWindow) {
    motore.impostaTrovati({schermo("a"), schermo("b")});
    scorri();
    finestra->elenco()->setCurrentIndex(1);
    QTest::mouseClick(finestra->impostazioniDispositivo(), Qt::LeftButton);
    EXPECT_EQ(SCFinestraDispositivo::finestra(schermo("a").id()), nullptr);
    auto* dispositivo = SCFinestraDispositivo::finestra(schermo("b").id());
    ASSERT_NE(dispositivo, nullptr);
    EXPECT_TRUE(dispositivo->isVisible());
    // Hiding the screen window's windows hides the device's too.
    SCFinestraSchermo::nascondiFinestre();
    EXPECT_FALSE(dispositivo->isVisible());
}

TEST_F(FinestraSchermo, HidingItsWindowsHidesItAndEveryDeviceWindow) {
    SCFinestraSchermo::mostra();
    for (const char* servizio : {"a", "b"}) SCFinestraDispositivo::mostra(schermo(servizio));
    ASSERT_TRUE(finestra->isVisible());
    SCFinestraSchermo::nascondiFinestre();
    EXPECT_FALSE(finestra->isVisible());
    for (const char* servizio : {"a", "b"}) {
        SCFinestraDispositivo* dispositivo = SCFinestraDispositivo::finestra(schermo(servizio).id());
        ASSERT_NE(dispositivo, nullptr);
        EXPECT_FALSE(dispositivo->isVisible()) << servizio;
    }
}

TEST_F(FinestraSchermo, OnlyNoNetworkShowsTheActionAndItOpensTheHelp) {
    finestra->show();
    EXPECT_TRUE(finestra->rigaStato()->azione()->isHidden());
    motore.impostaStato(StatoSchermo::senzaRete());
    scorri();
    ASSERT_FALSE(finestra->rigaStato()->azione()->isHidden());
    QTest::mouseClick(finestra->rigaStato()->azione(), Qt::LeftButton);
    auto* aiuto = finestra->findChild<QMessageBox*>();
    ASSERT_NE(aiuto, nullptr);
    EXPECT_EQ(aiuto->windowModality(), Qt::WindowModal);
    EXPECT_EQ(aiuto->text().toStdString(), testo("sc.aiuto.titolo"));
    EXPECT_EQ(aiuto->informativeText().toStdString(), testo("sc.aiuto.corpo"));
    aiuto->close();
}

TEST_F(FinestraSchermo, HelpWithoutItsHookDoesNothing) {
    SCFinestraSchermo::apriGuida = nullptr;
    finestra->guidaCliccata();
    int aperture = 0;
    SCFinestraSchermo::apriGuida = [&] { ++aperture; };
    finestra->guidaCliccata();
    SCFinestraSchermo::apriGuida = nullptr;
    EXPECT_EQ(aperture, 1);
}

TEST_F(FinestraSchermo, TheHelpButtonOpensTheGuide) {
    int aperture = 0;
    SCFinestraSchermo::apriGuida = [&] { ++aperture; };
    QTest::mouseClick(finestra->guida(), Qt::LeftButton);
    SCFinestraSchermo::apriGuida = nullptr;
    EXPECT_EQ(aperture, 1);
    EXPECT_NE(finestra->guida()->toolTip().toStdString(), testo("common.not_available_yet"));
}

TEST_F(FinestraSchermo, TheBannerShowsOnlyWhenExtendingLacksThePermission) {
    struct Caso {
        bool puoEstendere, permesso, mostra;
    };
    for (const auto& c : {Caso{true, false, true}, Caso{true, true, false}, Caso{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.puoEstendere) + std::to_string(c.permesso));
        motore.impostaPuoEstendere(c.puoEstendere);
        permesso = c.permesso;
        finestra->aggiornaAvvisoRegistrazione();
        EXPECT_EQ(!finestra->avvisoRegistrazione()->isHidden(), c.mostra);
        EXPECT_EQ(finestra->spazioSottoRiga(), c.mostra ? 8 : 18);
    }
}

TEST_F(FinestraSchermo, EveryControlHasAnAccessibleName) {
    motore.impostaTrovati({schermo("a")});
    motore.impostaStato(StatoSchermo::senzaRete());
    scorri();
    finestra->show();
    std::vector<QWidget*> controlli;
    for (auto* pulsante : finestra->findChildren<QAbstractButton*>()) controlli.push_back(pulsante);
    for (auto* elenco : finestra->findChildren<QComboBox*>()) controlli.push_back(elenco);
    ASSERT_GT(controlli.size(), 10u);
    for (QWidget* controllo : controlli) {
        if (!controllo->isVisibleTo(finestra.get())) continue;
        QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(controllo);
        ASSERT_NE(accessibile, nullptr);
        EXPECT_FALSE(accessibile->text(QAccessible::Name).isEmpty())
            << controllo->metaObject()->className() << " in " << controllo->parentWidget()->metaObject()->className()
            << " tip " << controllo->toolTip().toStdString();
    }
}

TEST_F(FinestraSchermo, ALongSubjectReadsWholeInItsToolTip) {
    motore.impostaAvviso(MotoreSchermo::Avviso{std::string(300, 'x'), true});
    scorri();
    EXPECT_EQ(testoMostrato(finestra->rigaStato()->soggetto()->toolTip()).toStdString(), std::string(300, 'x'));
}

// --- The six digits

class Cifre : public FinestraSchermo {
  protected:
    std::string scadenza() const {
        for (auto* etichetta : finestra->pannelloCifre()->findChildren<QLabel*>())
            if (etichetta->text().toStdString().find(L10n::format("pc.pair.expires", {0}).substr(0, 4)) == 0 &&
                !etichetta->isHidden())
                return etichetta->text().toStdString();
        return "hidden";
    }
    std::string scade(int secondi) const { return L10n::format("pc.pair.expires", {secondi}); }
    void avanti(Clock::Duration quanto) {
        orologio.advance(std::chrono::duration_cast<Clock::Duration>(quanto));
        scorri();
    }
    std::vector<DecisioneSchermo> risposte;
    std::function<void(DecisioneSchermo)> registra() {
        return [this](DecisioneSchermo d) {
            EXPECT_TRUE(finestra->pannelloCifre()->isHidden()) << "the panel closes before the answer goes";
            EXPECT_FALSE(finestra->bloccoTrovati()->isHidden());
            risposte.push_back(d);
        };
    }
};

TEST_F(Cifre, TheCountdownRoundsUpAndStaysAtZero) {
    SCFinestraSchermo::mostraCifre("Studio", "123456", 20, registra());
    EXPECT_EQ(scadenza(), scade(20));
    avanti(19500ms);
    EXPECT_EQ(scadenza(), scade(1));
    avanti(500ms);
    EXPECT_EQ(scadenza(), scade(0));
    avanti(5s);
    EXPECT_EQ(scadenza(), scade(0));
    EXPECT_FALSE(finestra->pannelloCifre()->isHidden()) << "the panel waits for the listener to close it";
}

TEST_F(Cifre, ASecondRequestReplacesTheFirst) {
    std::vector<DecisioneSchermo> prima;
    SCFinestraSchermo::mostraCifre("Studio", "111111", 20, [&](DecisioneSchermo d) { prima.push_back(d); });
    avanti(10s);
    SCFinestraSchermo::mostraCifre("Cucina", "222222", 30, registra());
    EXPECT_EQ(scadenza(), scade(30));
    EXPECT_EQ(finestra->richiedente(), "Cucina");
    EXPECT_EQ(finestra->rigaStato()->ruolo()->text().toStdString(), "Cucina");
    QTest::mouseClick(finestra->pannelloCifre()->denyButton(), Qt::LeftButton);
    EXPECT_TRUE(prima.empty());
    EXPECT_EQ(risposte, (std::vector{DecisioneSchermo::rifiuta}));
    EXPECT_EQ(chiusureSceltaRapida, 2) << "once per request";
}

TEST_F(Cifre, EachAnswerClosesThePanelBeforeItGoes) {
    const std::array<std::pair<QAbstractButton* (*)(PCPairPanelView&), DecisioneSchermo>, 4> pulsanti{{
        {[](PCPairPanelView& p) -> QAbstractButton* { return p.denyButton(); }, DecisioneSchermo::rifiuta},
        {[](PCPairPanelView& p) -> QAbstractButton* { return p.onceButton(); }, DecisioneSchermo::consentiUnaVolta},
        {[](PCPairPanelView& p) -> QAbstractButton* { return p.alwaysButton(); }, DecisioneSchermo::consentiSempre},
        {[](PCPairPanelView& p) -> QAbstractButton* { return reinterpret_cast<QAbstractButton*>(p.blockButton()); },
         DecisioneSchermo::blocca},
    }};
    for (const auto& [pulsante, attesa] : pulsanti) {
        risposte.clear();
        SCFinestraSchermo::mostraCifre("Studio", "123456", 20, registra());
        EXPECT_TRUE(finestra->bloccoTrovati()->isHidden());
        QTest::mouseClick(pulsante(*finestra->pannelloCifre()), Qt::LeftButton);
        EXPECT_EQ(risposte, (std::vector{attesa}));
        EXPECT_EQ(finestra->richiedente(), std::nullopt);
    }
}

TEST_F(Cifre, WaitingShowsNoAnswersAndItsCancelCancelsTheAttempt) {
    SCFinestraSchermo::mostraCifre("Studio", "123456", 20, nullptr);
    EXPECT_EQ(finestra->richiedente(), std::nullopt);
    EXPECT_TRUE(finestra->pannelloCifre()->denyButton()->isHidden());
    QTest::mouseClick(finestra->pannelloCifre()->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(motore.azioni, (std::vector<std::string>{"annulla"}));
}

TEST_F(Cifre, ClosingAHiddenPanelOnlyClears) {
    SCFinestraSchermo::mostraCifre("Studio", "123456", 20, registra());
    SCFinestraSchermo::chiudiCifre();
    EXPECT_TRUE(finestra->pannelloCifre()->isHidden());
    EXPECT_FALSE(finestra->bloccoTrovati()->isHidden());
    EXPECT_EQ(scadenza(), "hidden");
    const auto altezza = finestra->height();
    SCFinestraSchermo::chiudiCifre();
    EXPECT_EQ(finestra->height(), altezza);
    avanti(2s);
    EXPECT_EQ(scadenza(), "hidden") << "the countdown is gone";
    EXPECT_TRUE(risposte.empty());
}

TEST_F(Cifre, FocusStartsOnTheAnswerThatKeepsThePeerOut) {
    motore.impostaTrovati({schermo("a")});
    scorri();
    ASSERT_TRUE(finestra->estendi()->isEnabled());
    SCFinestraSchermo::mostraCifre("Studio", "123456", 20, registra());
    QApplication::setActiveWindow(finestra.get());
    EXPECT_EQ(QApplication::focusWidget(), finestra->pannelloCifre()->denyButton());
    for (auto tasto : {Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(QApplication::focusWidget(), tasto);
    EXPECT_TRUE(risposte.empty()) << "Return and Enter answer nothing";
    EXPECT_TRUE(motore.azioni.empty()) << "Return does not extend while the digits show";
    // Escape, the key that closes, is the answer that keeps the peer out.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(risposte, (std::vector{DecisioneSchermo::rifiuta}));
}

// --- Remembered decisions

std::vector<std::uint8_t> chiave(std::uint8_t byte) { return std::vector<std::uint8_t>(32, byte); }

TEST_F(FinestraSchermo, TheBandAndTheSheetFollowTheStore) {
    AutorizzazioniSchermo::ricordaConsenso(chiave(0xab), "Studio");
    AutorizzazioniSchermo::ricordaBlocco(chiave(0xcd), "Cucina");
    scorri();
    const auto decisioni = SCFinestraSchermo::decisioni();
    ASSERT_EQ(decisioni.size(), 2u);
    std::vector<PCDecision::Kind> tipi;
    for (const auto& d : decisioni) {
        tipi.push_back(d.kind);
        EXPECT_EQ(d.id.size(), 64u) << "the full key, not its fingerprint";
        EXPECT_EQ(d.transport.rfind("ID ", 0), 0u);
        EXPECT_EQ(d.transport.size(), 11u);
        EXPECT_EQ(QString::fromStdString(d.transport).toUpper().toStdString(), d.transport);
    }
    std::sort(tipi.begin(), tipi.end());
    EXPECT_EQ(tipi, (std::vector{PCDecision::Kind::allowedAlways, PCDecision::Kind::denied}));

    auto* riassunto = finestra->bandaConsensi()->findChild<QLabel*>(QStringLiteral("summary"));
    ASSERT_NE(riassunto, nullptr);
    const QString conDue = riassunto->text();
    finestra->show();
    finestra->apriFoglio();
    auto* foglio = finestra->foglioConsensi();
    ASSERT_NE(foglio, nullptr);
    EXPECT_EQ(foglio->windowModality(), Qt::WindowModal);
    foglio->removeRow(0);
    scorri();
    EXPECT_EQ(AutorizzazioniSchermo::elenco().size(), 1u);
    EXPECT_NE(riassunto->text(), conDue) << "the band follows while the sheet is open";
    foglio->forgetAll();
    scorri();
    EXPECT_EQ(riassunto->text().toStdString(), testo("sc.consensi.vuoto"));
}

// --- Stay awake and waiting

TEST_F(FinestraSchermo, WaitingSettingsFollowTheSwitchAndKeepWhatIsStored) {
    DurataAttesa::salva(DurataAttesa::ore3);
    ModoAttesa::salva(ModoAttesa::inSicurezza);
    finestra->aggiornaAttesa();
    ASSERT_TRUE(finestra->interruttoreSveglio()->isChecked()) << "on when nothing is stored";
    EXPECT_EQ(finestra->durataAttesa()->currentData().toInt(), 3);
    EXPECT_EQ(finestra->notaAttesa()->text().toStdString(), testo("sc.attesa.nota.sicurezza"));
    EXPECT_TRUE(finestra->modoAttesa()->button(1)->isChecked());

    QTest::mouseClick(finestra->interruttoreSveglio(), Qt::LeftButton);
    EXPECT_EQ(Defaults::standard().object(LaunchStatusSetting::preventStandbyKey), std::optional<DefaultsValue>(false));
    EXPECT_EQ(finestra->durataAttesa()->currentData().toInt(), 0);
    EXPECT_FALSE(finestra->durataAttesa()->isEnabled());
    EXPECT_FALSE(finestra->modoAttesa()->button(0)->isEnabled());
    EXPECT_EQ(finestra->notaAttesa()->text().toStdString(), testo("sc.attesa.nota.mai"));
    EXPECT_EQ(DurataAttesa::salvata(), DurataAttesa::ore3) << "stored values kept";
    EXPECT_EQ(ModoAttesa::salvato(), ModoAttesa::inSicurezza);

    QTest::mouseClick(finestra->interruttoreSveglio(), Qt::LeftButton);
    EXPECT_EQ(finestra->durataAttesa()->currentData().toInt(), 3) << "back on shows the stored duration";
    const int sempre = finestra->durataAttesa()->findData(-1);
    finestra->durataAttesa()->setCurrentIndex(sempre);
    emit finestra->durataAttesa()->activated(sempre);
    EXPECT_EQ(Defaults::standard().object(DurataAttesa::chiavePreferenza), std::optional<DefaultsValue>(-1));
    finestra->modoAttesa()->button(0)->click();
    EXPECT_EQ(ModoAttesa::salvato(), ModoAttesa::schermoAcceso);
    EXPECT_EQ(finestra->notaAttesa()->text().toStdString(), testo("sc.attesa.nota.acceso"));

    const int mai = finestra->durataAttesa()->findData(0);
    finestra->durataAttesa()->setCurrentIndex(mai);
    emit finestra->durataAttesa()->activated(mai);
    EXPECT_FALSE(finestra->modoAttesa()->button(0)->isEnabled()) << "never: no mode";
}

// The desktop's font for one test, given back after it.
struct CarattereDelDesktop {
    explicit CarattereDelDesktop(double punti) {
        QFont grande = prima;
        grande.setPointSizeF(punti);
        QApplication::setFont(grande);
    }
    ~CarattereDelDesktop() { QApplication::setFont(prima); }
    const QFont prima = QApplication::font();
};

// The application puts its menu bar above the content once the window
// shows: the window grows by it, and its last line still shows.
TEST_F(FinestraSchermo, TheMenuBarAboveTheContentCutsNoneOfIt) {
    finestra->show();
    scorri();
    const int altezza = finestra->height();
    auto* barra = new QMenuBar(finestra.get());
    barra->addMenu(QStringLiteral("Orvanto"));
    finestra->layout()->setMenuBar(barra);
    finestra->adattaAltezza(false);
    scorri();
    QCoreApplication::processEvents();
    EXPECT_EQ(finestra->height(), altezza + barra->height());
    QWidget* contenuto = finestra->contenuto();
    EXPECT_GE(finestra->scorrimento()->viewport()->height(), contenuto->heightForWidth(contenuto->width()));
}

TEST_F(FinestraSchermo, ANoteThatWrapsRefitsTheWindowBothWays) {
    // A large desktop font: the safe-mode note takes two lines, the screen-on one a single line.
    const CarattereDelDesktop carattere(18);
    DurataAttesa::salva(DurataAttesa::ore3);
    ModoAttesa::salva(ModoAttesa::schermoAcceso);
    finestra.reset();
    finestra = std::make_unique<SCFinestraSchermo>(dipendenze());
    finestra->show();
    scorri();
    QLabel* nota = finestra->notaAttesa();
    const QFontMetrics misura(nota->font());
    const int riga = nota->maximumWidth();
    ASSERT_LE(misura.horizontalAdvance(QString::fromStdString(testo("sc.attesa.nota.acceso"))), riga);
    ASSERT_GT(misura.horizontalAdvance(QString::fromStdString(testo("sc.attesa.nota.sicurezza"))), riga);
    const int altezza = finestra->height();
    const int unaRiga = nota->heightForWidth(riga);

    finestra->modoAttesa()->button(1)->click();
    ASSERT_EQ(nota->text().toStdString(), testo("sc.attesa.nota.sicurezza"));
    const int dueRighe = nota->heightForWidth(riga);
    ASSERT_GT(dueRighe, unaRiga);
    EXPECT_EQ(finestra->height(), altezza + dueRighe - unaRiga) << "the window grows by the note's new line";

    finestra->modoAttesa()->button(0)->click();
    EXPECT_EQ(finestra->height(), altezza) << "and shrinks back with the shorter note";
}

TEST_F(FinestraSchermo, AnUnknownStoredDurationReadsNever) {
    Defaults::standard().set(DurataAttesa::chiavePreferenza, DefaultsValue(std::int64_t{5}));
    finestra->aggiornaAttesa();
    EXPECT_EQ(finestra->durataAttesa()->currentData().toInt(), 0);
    EXPECT_FALSE(finestra->modoAttesa()->button(0)->isEnabled());
}

// The status row shows a peer's name as the peer chose it: its tool tip
// included, which Qt would otherwise read as markup.
class RigaStatoNomi : public ::testing::TestWithParam<const char*> {};

TEST_P(RigaStatoNomi, TheSubjectsToolTipShowsThePeersNameAsItIs) {
    offscreenApplication();
    SCRigaStato riga;
    VistaRigaStato vista;
    vista.soggetto = GetParam();
    riga.applica(vista);

    EXPECT_EQ(testoMostrato(riga.soggetto()->toolTip()).toStdString(), GetParam());
    EXPECT_EQ(riga.soggetto()->text().toStdString(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Nomi, RigaStatoNomi,
                         ::testing::Values("<b>Studio</b>", "Studio <img src=\"file:///etc/hostname\">", "Studio &lt; 2",
                                           "<p>Un</p><p>Due</p>", "Mac di Anna"));

} // namespace
} // namespace orvanto
