#include "control/ui/PCControlWindowController.hpp"

#include "connector/AzioniAssistenti.hpp"
#include "control/Attuatore.hpp"
#include "control/ui/BancoControllo.hpp"
#include "control/ui/PCAccessibilityWarningRow.hpp"
#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCEdgeDiagramView.hpp"
#include "control/ui/PCIndicatorView.hpp"
#include "control/ui/PCKeyCapView.hpp"
#include "control/ui/PCLabel.hpp"
#include "control/ui/PCLogView.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPulsanteBlocca.hpp"
#include "control/ui/PCRolePickerRow.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "control/ui/PCStatusRowView.hpp"
#include "control/ui/TestoPC.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/LockdownLucchetto.hpp"
#include "foundation/ui/PulsanteSimbolo.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Caso = StatoPonte::Caso;
using Mode = PCEdgeDiagramView::Mode;

MacDaComandare mac(std::string nome, std::string servizio) {
    MacDaComandare m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    m.porta = 51000;
    return m;
}

std::vector<std::uint8_t> chiave(std::uint8_t seme) {
    return std::vector<std::uint8_t>(32, seme);
}

std::string testo(const char* chiave) {
    return L10n::text(chiave);
}

std::string formato(const char* chiave, const L10n::Arguments& argomenti) {
    return L10n::format(chiave, argomenti);
}

class PCControlWindowControllerTest : public ::testing::Test, protected BancoControllo {
  protected:
    static void SetUpTestSuite() {
        isolateSettings();
        offscreenApplication();
    }

    void SetUp() override {
        DepositoControllo::predefiniti().remove("controllo.registroAperto");
        AutorizzazioniControllo::dimenticaTutte();
        Lockdown::imposta(false);
    }

    void TearDown() override {
        finestra.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
    }

    PCControlWindowController& apri() {
        finestra = std::make_unique<PCControlWindowController>(ambiente());
        finestra->show();
        principale.drain();
        return *finestra;
    }

    // What the status row shows, by the marks each state leaves.
    std::string statoRiga() const {
        PCStatusRowView& riga = *finestra->statusRow();
        const std::string soggetto = riga.subject()->text().toStdString();
        if (!riga.action()->isHidden()) return "noCable";
        if (soggetto == testo("pc.status.off")) return "off";
        if (soggetto == testo("pc.status.searching")) return "searching";
        if (soggetto == testo("pc.status.pairing")) return "pairing";
        if (!riga.counterStack()->isHidden()) return "obeying";
        if (riga.keyCap()) return "controlAway";
        if (riga.role()->text().startsWith(testoPC("pc.status.controlling.role"))) return "controlling";
        return "found";
    }

    std::string scadenza() const {
        auto* label = finestra->pairPanel()->findChild<QLabel*>(QStringLiteral("scadenza"));
        return label && !label->isHidden() ? label->text().toStdString() : "";
    }

    // A request as the engine delivers it: on the main queue.
    void richiesta(const std::string& nome, std::uint8_t seme, std::vector<std::string>& risposte) {
        principale.async([this, nome, seme, &risposte] {
            motore->suRichiesta(nome, chiave(seme), "482913",
                                [&risposte, nome](bool si) { risposte.push_back(nome + (si ? " si" : " no")); });
        });
    }

    std::unique_ptr<PCControlWindowController> finestra;
};

TEST_F(PCControlWindowControllerTest, EachEngineStateSetsTheRowTheSwitchAndTheControls) {
    struct Caso_ {
        const char* nome;
        StatoPonte stato;
        int trovati;
        bool diLa;
        bool vuoleAcceso;
        std::string riga;
        bool acceso, popup, comanda, stacca;
        Mode modo;
    };
    // The diagram's mode is the one left by a first state that sets none
    // (idle) unless the state sets its own.
    const std::vector<Caso_> casi = {
        {"ascolto, nessuno", StatoPonte::inAscolto(5), 0, false, true, "searching", true, true, false, false, Mode::idle},
        {"ascolto, due", StatoPonte::inAscolto(5), 2, false, true, "found", true, true, true, false, Mode::idle},
        {"in corso", StatoPonte::inCorso("Anna"), 2, false, true, "pairing", true, false, false, true, Mode::idle},
        {"comanda", StatoPonte::collegato("Anna", true), 1, false, true, "controlling", true, false, false, true,
         Mode::connected},
        {"comanda, di là", StatoPonte::collegato("Anna", true), 1, true, true, "controlAway", true, false, false, true,
         Mode::away},
        {"obbedisce", StatoPonte::collegato("Anna", false), 1, false, true, "obeying", true, false, false, true,
         Mode::idle},
        {"spento", StatoPonte::spento(), 2, false, true, "off", false, false, false, false, Mode::idle},
        {"senza cavo, lo vuole", StatoPonte::senzaCavo(), 0, false, true, "noCable", true, true, false, false,
         Mode::idle},
        {"senza cavo, non lo vuole", StatoPonte::senzaCavo(), 0, false, false, "off", false, false, false, false,
         Mode::idle},
    };
    for (const bool sospeso : {false, true}) {
        for (const Caso_& c : casi) {
            SCOPED_TRACE(std::string(c.nome) + (sospeso ? ", in pausa" : ""));
            std::vector<MacDaComandare> elenco;
            for (int i = 0; i < c.trovati; ++i) elenco.push_back(mac("Mac " + std::to_string(i), "s" + std::to_string(i)));
            motore->impostaTrovati(elenco);
            motore->impostaDiLa(c.diLa);
            motore->impostaVuoleAcceso(c.vuoleAcceso);
            motore->impostaSospesoPerSchermo(sospeso);
            motore->impostaStato(c.stato);
            apri();
            EXPECT_EQ(statoRiga(), c.riga);
            EXPECT_EQ(finestra->powerSwitch()->isChecked(), c.acceso);
            EXPECT_EQ(finestra->powerSwitch()->isEnabled(), !sospeso);
            EXPECT_EQ(!finestra->lucchettoMonitor()->isHidden(), sospeso);
            EXPECT_EQ(finestra->macPopup()->isEnabled(), c.popup);
            EXPECT_EQ(finestra->commandButton()->isEnabled(), c.comanda);
            EXPECT_EQ(finestra->detachButton()->isEnabled(), c.stacca);
            EXPECT_EQ(finestra->diagram()->mode(), c.modo);
            EXPECT_TRUE(finestra->actionBlock()->isVisible());
            EXPECT_TRUE(finestra->pairPanel()->isHidden());
        }
    }
}

TEST_F(PCControlWindowControllerTest, TheInstructionsNameTheEdgeAndTheWayBack) {
    struct Caso_ {
        BordoDiUscita bordo;
        bool diLa;
        int trovati;
        std::string atteso;
    };
    const std::string sinistro = testo("pc.pass.edge.left");
    const std::string destro = testo("pc.pass.edge.right");
    const std::vector<Caso_> casi = {
        {BordoDiUscita::sinistro, false, 1, formato("pc.pass.instr", {sinistro, "Anna"})},
        {BordoDiUscita::destro, false, 0, formato("pc.pass.instr.noMac", {destro})},
        {BordoDiUscita::sinistro, true, 1, formato("pc.pass.instr.away", {"Anna", destro})},
        {BordoDiUscita::sinistro, true, 0, formato("pc.pass.instr.away.noMac", {destro})},
    };
    for (const Caso_& c : casi) {
        SCOPED_TRACE(c.atteso);
        motore->impostaBordo(c.bordo);
        motore->impostaDiLa(c.diLa);
        motore->impostaTrovati(c.trovati ? std::vector{mac("Anna", "a")} : std::vector<MacDaComandare>{});
        motore->impostaStato(c.diLa ? StatoPonte::collegato("Anna", true) : StatoPonte::inAscolto(5));
        apri();
        EXPECT_EQ(finestra->instructions()->text().toStdString(), c.atteso);
        EXPECT_EQ(finestra->edgeLeft()->isChecked(), c.bordo == BordoDiUscita::sinistro);
    }
}

TEST_F(PCControlWindowControllerTest, ChoosingAnEdgeStoresItAndRedrawsThePicture) {
    motore->impostaTrovati({mac("Anna", "a")});
    motore->impostaStato(StatoPonte::collegato("Anna", true));
    apri();
    motore->azioni.clear();
    QTest::mouseClick(finestra->edgeLeft(), Qt::LeftButton);
    EXPECT_EQ(motore->azioni, std::vector<std::string>{"impostaBordo sinistro"});
    EXPECT_EQ(finestra->diagram()->edge(), PCEdge::left);
    EXPECT_EQ(finestra->diagram()->mode(), Mode::connected);
    EXPECT_FALSE(finestra->edgeRight()->isChecked());
    EXPECT_EQ(finestra->instructions()->text().toStdString(),
              formato("pc.pass.instr", {testo("pc.pass.edge.left"), "Anna"}));
}

TEST_F(PCControlWindowControllerTest, TheSelectedComputerStaysSelectedAcrossARefreshThatMovesIt) {
    motore->impostaTrovati({mac("Anna", "a"), mac("Bruno", "b"), mac("Carla", "c")});
    motore->impostaStato(StatoPonte::inAscolto(5));
    apri();
    finestra->macPopup()->setCurrentIndex(1);

    motore->impostaTrovati({mac("Carla", "c"), mac("Dario", "d"), mac("Bruno", "b")});
    principale.drain();
    EXPECT_EQ(finestra->macPopup()->currentIndex(), 2);
    motore->azioni.clear();
    QTest::mouseClick(finestra->commandButton(), Qt::LeftButton);
    EXPECT_EQ(motore->azioni, std::vector<std::string>{"comanda Bruno"});

    // Gone: the first one.
    motore->impostaTrovati({mac("Dario", "d"), mac("Carla", "c")});
    principale.drain();
    EXPECT_EQ(finestra->macPopup()->currentIndex(), 0);
    EXPECT_EQ(finestra->instructions()->text().toStdString(),
              formato("pc.pass.instr", {testo("pc.pass.edge.right"), "Dario"}));
}

TEST_F(PCControlWindowControllerTest, AnEmptyListShowsThePlaceholderAndCommandsNothing) {
    motore->impostaStato(StatoPonte::inAscolto(5));
    apri();
    motore->azioni.clear();
    ASSERT_EQ(finestra->macPopup()->count(), 1);
    EXPECT_EQ(finestra->macPopup()->itemText(0).toStdString(), testo("pc.found.none"));
    // Command is disabled here; pressed all the same (by Return or by
    // another path), it must do nothing with no computer.
    finestra->commandTapped();
    QTest::keyClick(finestra.get(), Qt::Key_Return);
    EXPECT_TRUE(motore->azioni.empty());
    EXPECT_EQ(finestra->instructions()->text().toStdString(),
              formato("pc.pass.instr.noMac", {testo("pc.pass.edge.right")}));
}

TEST_F(PCControlWindowControllerTest, TwoComputersOfOneNameAreTwoEntries) {
    motore->impostaTrovati({mac("Anna", "Anna (1)"), mac("Anna", "Anna (2)")});
    motore->impostaStato(StatoPonte::inAscolto(5));
    apri();
    ASSERT_EQ(finestra->macPopup()->count(), 2);
    EXPECT_NE(finestra->macPopup()->itemText(0), finestra->macPopup()->itemText(1));
    EXPECT_TRUE(finestra->macPopup()->itemText(0).contains(QStringLiteral("Anna (1)")));
}

TEST_F(PCControlWindowControllerTest, ReturnCommandsOnlyWhileTheFoundBlockShows) {
    motore->impostaTrovati({mac("Anna", "a")});
    motore->impostaStato(StatoPonte::inAscolto(5));
    apri();
    motore->azioni.clear();
    QTest::keyClick(finestra.get(), Qt::Key_Return);
    EXPECT_EQ(motore->azioni, std::vector<std::string>{"comanda Anna"});

    std::vector<std::string> risposte;
    richiesta("Bruno", 1, risposte);
    principale.drain();
    ASSERT_TRUE(finestra->actionBlock()->isHidden());
    motore->azioni.clear();
    QTest::keyClick(finestra.get(), Qt::Key_Return);
    EXPECT_TRUE(motore->azioni.empty());
    EXPECT_TRUE(risposte.empty());
}

TEST_F(PCControlWindowControllerTest, TheControlsCallTheEngine) {
    motore->impostaTrovati({mac("Anna", "a")});
    motore->impostaStato(StatoPonte::collegato("Anna", true));
    apri();
    motore->azioni.clear();
    finestra->powerSwitch()->click();
    finestra->powerSwitch()->click();
    finestra->autoDetect()->click();
    finestra->shareClipboard()->click();
    finestra->detachButton()->click();
    ASSERT_EQ(motore->azioni.size(), 5u);
    EXPECT_EQ(motore->azioni[0], "spegniDaUtente");
    EXPECT_EQ(motore->azioni[1], "accendi");
    EXPECT_EQ(motore->azioni[2], std::string("impostaAutomatico ") + (motore->automatico() ? "true" : "false"));
    EXPECT_EQ(motore->azioni[3], std::string("impostaAppunti ") + (motore->condividiAppunti() ? "true" : "false"));
    EXPECT_EQ(motore->azioni[4], "stacca " + testo("pcl.staccato.mano"));
}

// A screen reader toggles a box or the switch through its accessible
// actions, with no click: each setting follows its control.
TEST_F(PCControlWindowControllerTest, EachSettingFollowsItsControlToggledByItsAccessibleActions) {
    apri();
    const auto impostazione = [](std::string nome) {
        return [nome](bool acceso) { return nome + (acceso ? " true" : " false"); };
    };
    struct Caso {
        const char* nome;
        QAbstractButton* controllo;
        // The engine's call for the control's new state, and the setting read back.
        std::function<std::string(bool)> chiamata;
        std::function<bool()> letta;
    };
    const std::vector<Caso> casi = {
        {"automatic", finestra->autoDetect(), impostazione("impostaAutomatico"),
         [&] { return motore->automatico(); }},
        {"Wi-Fi", finestra->useWiFi(), impostazione("impostaWiFi"), [&] { return motore->wifiAmmesso(); }},
        {"clipboard", finestra->shareClipboard(), impostazione("impostaAppunti"),
         [&] { return motore->condividiAppunti(); }},
        {"power", finestra->powerSwitch(),
         [](bool acceso) { return std::string(acceso ? "accendi" : "spegniDaUtente"); }, nullptr},
    };
    for (const Caso& c : casi) {
        QAccessibleInterface* letto = QAccessible::queryAccessibleInterface(c.controllo);
        ASSERT_TRUE(letto && letto->actionInterface()) << c.nome;
        for (const QString& azione :
             {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
            SCOPED_TRACE(std::string(c.nome) + " " + azione.toStdString());
            for (int volta = 0; volta < 2; ++volta) {
                const bool prima = c.controllo->isChecked();
                motore->azioni.clear();
                letto->actionInterface()->doAction(azione);
                // A press animates its click before it lands.
                ASSERT_TRUE(QTest::qWaitFor([&] { return c.controllo->isChecked() != prima; }));
                EXPECT_EQ(motore->azioni, std::vector<std::string>{c.chiamata(!prima)});
                if (c.letta) EXPECT_EQ(c.letta(), !prima);
            }
        }
    }
}

// The switch shows the engine's state: moving it from there calls nothing back.
TEST_F(PCControlWindowControllerTest, TheEnginesStateMovesTheSwitchUnheard) {
    apri();
    motore->azioni.clear();
    for (const StatoPonte& stato :
         {StatoPonte::inAscolto(5), StatoPonte::spento(), StatoPonte::collegato("Anna", true)}) {
        motore->impostaStato(stato);
        principale.drain();
        EXPECT_EQ(finestra->powerSwitch()->isChecked(), stato.caso != Caso::spento);
    }
    EXPECT_TRUE(motore->azioni.empty());
}

TEST_F(PCControlWindowControllerTest, LockdownUnchecksAndLocksWiFiAndGivesItBack) {
    motore->impostaWiFi(true);
    apri();
    EXPECT_TRUE(finestra->useWiFi()->isChecked());
    EXPECT_TRUE(finestra->lucchettoWiFi()->isHidden());

    motore->azioni.clear();
    Lockdown::imposta(true);
    principale.drain();
    EXPECT_FALSE(finestra->useWiFi()->isChecked());
    EXPECT_FALSE(finestra->useWiFi()->isEnabled());
    EXPECT_FALSE(finestra->lucchettoWiFi()->isHidden());
    EXPECT_TRUE(motore->azioni.empty()) << "the setting stays the user's";

    Lockdown::imposta(false);
    principale.drain();
    EXPECT_TRUE(finestra->useWiFi()->isChecked());
    EXPECT_TRUE(finestra->useWiFi()->isEnabled());
    EXPECT_TRUE(finestra->lucchettoWiFi()->isHidden());
}

TEST_F(PCControlWindowControllerTest, AnAssistantsChangeRereadsTheEdgeOnly) {
    motore->impostaAutomatico(false);
    apri();
    ASSERT_TRUE(finestra->edgeRight()->isChecked());
    motore->impostaBordo(BordoDiUscita::sinistro);
    motore->impostaAutomatico(true);
    NotificationCenter::defaultCenter().post(AzioniAssistenti::impostazioniCambiateDaUnAssistente);
    principale.drain();
    EXPECT_TRUE(finestra->edgeLeft()->isChecked());
    EXPECT_EQ(finestra->diagram()->edge(), PCEdge::left);
    EXPECT_FALSE(finestra->autoDetect()->isChecked());
}

TEST_F(PCControlWindowControllerTest, TheLogRemembersWhetherItIsOpenFromItsFirstToggle) {
    auto salvato = [] { return DepositoControllo::predefiniti().object("controllo.registroAperto"); };
    apri();
    EXPECT_TRUE(finestra->logView()->isExpanded());
    EXPECT_FALSE(salvato());

    finestra->logView()->toggle();
    EXPECT_EQ(salvato(), DefaultsValue(false));

    // A later window opens it as stored; the first bad line opens it by
    // itself, and that is stored too.
    apri();
    EXPECT_FALSE(finestra->logView()->isExpanded());
    motore->registra("guasto", Tono::guasto);
    principale.drain();
    EXPECT_TRUE(finestra->logView()->isExpanded());
    EXPECT_EQ(salvato(), DefaultsValue(true));

    DepositoControllo::predefiniti().set("controllo.registroAperto", "no");
    apri();
    EXPECT_TRUE(finestra->logView()->isExpanded());
}

TEST_F(PCControlWindowControllerTest, TheLogShowsTheEngineLinesBeforeAndAfterOpening) {
    motore->registra("prima", Tono::normale);
    principale.drain();
    apri();
    motore->registra("dopo", Tono::avviso);
    principale.drain();
    ASSERT_EQ(finestra->logView()->lines().size(), 2u);
    EXPECT_EQ(finestra->logView()->lines()[0].message.toStdString(), "prima");
    EXPECT_EQ(finestra->logView()->lines()[1].tone, PCLogTone::warning);
}

TEST_F(PCControlWindowControllerTest, TheLogNeitherShowsNorCopiesARequestsCode) {
    apri();
    finestra->logView()->setExpanded(true);
    motore->registra(formato("pcl.chiede.comandare.questo.mac", {"Studio", "482913"}), Tono::normale, true, true);
    principale.drain();
    auto* testoLog = finestra->logView()->findChild<QTextEdit*>();
    ASSERT_NE(testoLog, nullptr);
    testoLog->selectAll();
    testoLog->copy();

    for (const QString& visto : {testoLog->toPlainText(), QGuiApplication::clipboard()->text()}) {
        EXPECT_TRUE(visto.contains(QStringLiteral("Studio"))) << visto.toStdString();
        EXPECT_TRUE(visto.contains(QString::fromUtf8("\u2022\u2022\u2022\u2022\u2022\u2022"))) << visto.toStdString();
        EXPECT_FALSE(visto.contains(QStringLiteral("482913"))) << visto.toStdString();
    }
}

TEST_F(PCControlWindowControllerTest, WhileObeyingAndVisibleTheCountersRefreshEachSecond) {
    motore->impostaStato(StatoPonte::collegato("Anna", false));
    apri();
    auto contatore = [this] { return finestra->statusRow()->counter()->text().toStdString(); };
    EXPECT_EQ(contatore(), formato("pc.status.obeying.counter", {0, 0}));
    motore->impostaContatori(12, 11);
    scorri(1s);
    EXPECT_EQ(contatore(), formato("pc.status.obeying.counter", {12, 11}));

    finestra->hide();
    motore->impostaContatori(20, 19);
    scorri(1s);
    scorri(1s);
    finestra->show();
    EXPECT_EQ(contatore(), formato("pc.status.obeying.counter", {12, 11}));
    scorri(1s);
    EXPECT_EQ(contatore(), formato("pc.status.obeying.counter", {20, 19}));
}

// Counts the layout requests an object is sent.
class ContaRichiesteLayout final : public QObject {
  public:
    int richieste = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++richieste;
        return false;
    }
};

// A fit that asks the content's layouts afresh asks for the next fit: the
// window would lay itself out without end, a core busy while it shows.
TEST_F(PCControlWindowControllerTest, AShownWindowSettlesAndLaysItselfOutNoMore) {
    for (const StatoPonte& stato : {StatoPonte::spento(), StatoPonte::collegato("Anna", false)}) {
        SCOPED_TRACE(static_cast<int>(stato.caso));
        motore->impostaStato(stato);
        apri();
        auto* corpo = finestra->findChild<QScrollArea*>()->widget();
        for (int giro = 0; giro < 20; ++giro)
            QApplication::processEvents();
        ContaRichiesteLayout conta;
        corpo->installEventFilter(&conta);
        for (int giro = 0; giro < 50; ++giro)
            QApplication::processEvents();
        EXPECT_LT(conta.richieste, 5);
        corpo->removeEventFilter(&conta);
    }
}

TEST_F(PCControlWindowControllerTest, ASessionWhoseInputFailsShowsWhyInPlaceOfItsHint) {
    using Guasto = MotoreControllo::Guasto;
    struct Caso_ {
        bool comando;
        Guasto guasto;
        const char* chiave;
    };
    for (const Caso_& c : {Caso_{true, Guasto::intercettatore, "pc.status.failed.intercept"},
                           Caso_{false, Guasto::attuatore, "pc.status.failed.perform"},
                           Caso_{false, Guasto::eventiPersi, "pc.status.failed.lost"}}) {
        SCOPED_TRACE(c.chiave);
        motore->impostaGuasto(std::nullopt);
        motore->impostaStato(StatoPonte::collegato("Anna", c.comando));
        apri();
        PCStatusRowView& riga = *finestra->statusRow();
        const auto detto = [&] {
            return riga.hint()->isVisibleTo(&riga) && riga.hint()->text() == testoPC(c.chiave);
        };
        const auto indicatore = riga.indicator()->current();
        EXPECT_FALSE(detto());

        // The engine publishes its state again when the failure arises.
        motore->impostaGuasto(c.guasto);
        motore->impostaStato(StatoPonte::collegato("Anna", c.comando));
        principale.drain();
        EXPECT_EQ(statoRiga(), c.comando ? "controlling" : "obeying");
        EXPECT_TRUE(detto());
        EXPECT_NE(riga.indicator()->current(), indicatore);

        motore->impostaGuasto(std::nullopt);
        motore->impostaStato(StatoPonte::collegato("Anna", c.comando));
        principale.drain();
        EXPECT_FALSE(detto());
        EXPECT_EQ(riga.indicator()->current(), indicatore);
    }
}

TEST_F(PCControlWindowControllerTest, ThePermissionIsAskedAtMostOnceASecond) {
    // Missing, so that every asker asks: the window's tick, its warning row's
    // poll and the start window's row, all on one permission.
    concesso = false;
    apri();
    PCRolePickerRow riga(ambiente(), [] {});
    const int prima = domande;
    for (int i = 0; i < 20; ++i) scorri(500ms);
    EXPECT_LE(domande - prima, 10);
    EXPECT_GE(domande - prima, 9);
    EXPECT_FALSE(finestra->warningRow()->isHidden());
    EXPECT_FALSE(riga.spiaPermesso()->isHidden());
}

TEST_F(PCControlWindowControllerTest, TheWarningRowFollowsThePermissionAtTheNextTick) {
    concesso = false;
    apri();
    EXPECT_FALSE(finestra->warningRow()->isHidden());
    const QSize conAvviso = finestra->size();
    concesso = true;
    scorri(1s);
    EXPECT_TRUE(finestra->warningRow()->isHidden());
    EXPECT_EQ(finestra->size().height(), conAvviso.height() - 52);
}

TEST_F(PCControlWindowControllerTest, AnIncomingRequestShowsThePanelFocusedOnDenyAndCountsDown) {
    motore->impostaTrovati({mac("Anna", "a")});
    motore->impostaStato(StatoPonte::inAscolto(5));
    apri();
    finestra->hide();
    std::vector<std::string> risposte;
    richiesta("Bruno", 1, risposte);
    principale.drain();
    EXPECT_TRUE(finestra->isVisible());
    EXPECT_FALSE(finestra->pairPanel()->isHidden());
    EXPECT_TRUE(finestra->actionBlock()->isHidden());
    EXPECT_TRUE(finestra->abbinamentoInCorso());
    EXPECT_EQ(finestra->focusWidget(), finestra->pairPanel()->denyButton());
    EXPECT_EQ(scadenza(), formato("pc.pair.expires", {20}));
    // The panel is taller than the block it replaces: the window grows, the
    // digits and answers are not squeezed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    PCPairPanelView& pannello = *finestra->pairPanel();
    EXPECT_GE(pannello.height(), pannello.hasHeightForWidth() ? pannello.heightForWidth(pannello.width())
                                                              : pannello.sizeHint().height());
    scorri(1s);
    EXPECT_EQ(scadenza(), formato("pc.pair.expires", {19}));
    for (int i = 0; i < 24; ++i) scorri(1s);
    EXPECT_EQ(scadenza(), formato("pc.pair.expires", {0}));

    // A state refresh does not hide it; the answer does.
    motore->impostaStato(StatoPonte::inAscolto(5));
    principale.drain();
    EXPECT_FALSE(finestra->pairPanel()->isHidden());
    finestra->pairPanel()->denyButton()->click();
    EXPECT_EQ(risposte, std::vector<std::string>{"Bruno no"});
    EXPECT_TRUE(finestra->pairPanel()->isHidden());
    EXPECT_FALSE(finestra->actionBlock()->isHidden());
    EXPECT_EQ(scadenza(), "");
}

TEST_F(PCControlWindowControllerTest, EachAnswerStoresWhatItRemembers) {
    struct Caso_ {
        const char* pulsante;
        bool risposta;
        std::optional<DecisioneControllo> salvata;
    };
    const std::vector<Caso_> casi = {
        {"denyButton", false, std::nullopt},
        {"onceButton", true, std::nullopt},
        {"alwaysButton", true, DecisioneControllo::consentito},
        {"block", false, DecisioneControllo::bloccato},
    };
    apri();
    for (const Caso_& c : casi) {
        SCOPED_TRACE(c.pulsante);
        AutorizzazioniControllo::dimenticaTutte();
        finestra->ricaricaDecisioni();
        std::vector<bool> risposte;
        std::vector<PCDecision> nellaBandaAllaRisposta;
        principale.async([&] {
            motore->suRichiesta("Bruno", chiave(7), "111222", [&](bool si) {
                risposte.push_back(si);
                nellaBandaAllaRisposta = finestra->decisions();
            });
        });
        principale.drain();
        PCPairPanelView& pannello = *finestra->pairPanel();
        QPushButton* pulsante = std::string(c.pulsante) == "block"
                                    ? static_cast<QPushButton*>(pannello.blockButton())
                                    : pannello.findChild<QPushButton*>(QString::fromLatin1(c.pulsante));
        ASSERT_NE(pulsante, nullptr);
        pulsante->click();
        EXPECT_EQ(risposte, std::vector<bool>{c.risposta});
        EXPECT_EQ(AutorizzazioniControllo::decisionePer(chiave(7)), c.salvata);
        EXPECT_EQ(nellaBandaAllaRisposta.size(), c.salvata ? 1u : 0u);
        if (c.salvata) {
            EXPECT_EQ(nellaBandaAllaRisposta[0].id, AutorizzazioniControllo::esadecimale(chiave(7)));
            EXPECT_EQ(nellaBandaAllaRisposta[0].macName, "Bruno");
            EXPECT_EQ(nellaBandaAllaRisposta[0].transport, AutorizzazioniControllo::elenco()[0].impronta);
        }
    }
}

TEST_F(PCControlWindowControllerTest, AnOwnCodeShowsOnlyWhenItOutlivesHalfASecond) {
    motore->impostaStato(StatoPonte::inCorso("Anna"));
    apri();

    motore->impostaCodice("123456");
    motore->suCodice(std::string("123456"));
    scorri(400ms);
    motore->impostaCodice(std::nullopt);
    motore->suCodice(std::nullopt);
    scorri(1s);
    EXPECT_TRUE(finestra->pairPanel()->isHidden());
    EXPECT_FALSE(finestra->abbinamentoInCorso());

    motore->impostaCodice("654321");
    motore->suCodice(std::string("654321"));
    scorri(600ms);
    EXPECT_FALSE(finestra->pairPanel()->isHidden());
    EXPECT_TRUE(finestra->abbinamentoInCorso());
    auto* attesa = finestra->pairPanel()->findChild<QLabel*>(QStringLiteral("waitLabel"));
    ASSERT_NE(attesa, nullptr);
    EXPECT_EQ(attesa->text().toStdString(), formato("pc.pair.waiting", {"Anna"}));
    // The countdown runs from the code's arrival, not from its showing.
    EXPECT_EQ(scadenza(), formato("pc.pair.expires", {20}));
    scorri(1s);
    EXPECT_EQ(scadenza(), formato("pc.pair.expires", {19}));

    // The code's end hides the panel.
    motore->impostaCodice(std::nullopt);
    motore->suCodice(std::nullopt);
    EXPECT_TRUE(finestra->pairPanel()->isHidden());
    EXPECT_FALSE(finestra->actionBlock()->isHidden());
}

TEST_F(PCControlWindowControllerTest, AnOwnCodeOutsideAPairingNamesTheOtherComputer) {
    motore->impostaStato(StatoPonte::inAscolto(5));
    motore->impostaCodice("123456");
    apri();
    scorri(600ms);
    auto* attesa = finestra->pairPanel()->findChild<QLabel*>(QStringLiteral("waitLabel"));
    ASSERT_NE(attesa, nullptr);
    EXPECT_FALSE(finestra->pairPanel()->isHidden());
    EXPECT_EQ(attesa->text().toStdString(), formato("pc.pair.waiting", {testo("pc.pass.otherMac")}));
}

TEST_F(PCControlWindowControllerTest, AnswersToOnesOwnCodeDetachOnlyWhenNegative) {
    struct Caso_ {
        const char* nome;
        std::function<void(PCPairPanelView&)> premi;
        bool stacca;
    };
    const std::vector<Caso_> casi = {
        {"deny", [](PCPairPanelView& p) { p.onDeny(); }, true},
        {"block", [](PCPairPanelView& p) { p.onBlock(); }, true},
        {"cancel", [](PCPairPanelView& p) { p.cancelButton()->click(); }, true},
        {"once", [](PCPairPanelView& p) { p.onAllowOnce(); }, false},
        {"always", [](PCPairPanelView& p) { p.onAllowAlways(); }, false},
    };
    for (const Caso_& c : casi) {
        SCOPED_TRACE(c.nome);
        motore->impostaStato(StatoPonte::inCorso("Anna"));
        motore->impostaCodice("123456");
        apri();
        scorri(600ms);
        ASSERT_FALSE(finestra->pairPanel()->isHidden());
        motore->azioni.clear();
        c.premi(*finestra->pairPanel());
        EXPECT_EQ(motore->azioni, c.stacca ? std::vector<std::string>{"stacca " + testo("pcl.abbinamento.annullato")}
                                           : std::vector<std::string>{});
        EXPECT_TRUE(finestra->pairPanel()->isHidden());
        EXPECT_TRUE(AutorizzazioniControllo::elenco().empty());
    }
}

TEST_F(PCControlWindowControllerTest, ANewerRequestAnswersTheOneItDisplacesNo) {
    apri();
    std::vector<std::string> risposte;
    richiesta("Anna", 1, risposte);
    principale.drain();
    richiesta("Bruno", 2, risposte);
    principale.drain();
    EXPECT_EQ(risposte, std::vector<std::string>{"Anna no"});
    ASSERT_TRUE(finestra->richiestaInCorso());
    EXPECT_EQ(finestra->richiestaInCorso()->nome, "Bruno");
    finestra->pairPanel()->onceButton()->click();
    EXPECT_EQ(risposte, (std::vector<std::string>{"Anna no", "Bruno si"}));
}

TEST_F(PCControlWindowControllerTest, ALapseWithdrawsTheRequestShownAndNothingElse) {
    apri();
    std::vector<std::string> risposte;
    // With none shown, a lapse changes nothing.
    principale.async([this] { motore->suRichiestaDecaduta(); });
    principale.drain();
    EXPECT_TRUE(finestra->pairPanel()->isHidden());

    richiesta("Anna", 1, risposte);
    principale.drain();
    // A lapse and the next request in one drain: the new one stays.
    principale.async([this] { motore->suRichiestaDecaduta(); });
    richiesta("Bruno", 2, risposte);
    principale.drain();
    EXPECT_FALSE(finestra->pairPanel()->isHidden());
    ASSERT_TRUE(finestra->richiestaInCorso());
    EXPECT_EQ(finestra->richiestaInCorso()->nome, "Bruno");
    EXPECT_TRUE(risposte.empty());
    EXPECT_EQ(scadenza(), formato("pc.pair.expires", {20}));

    principale.async([this] { motore->suRichiestaDecaduta(); });
    principale.drain();
    EXPECT_TRUE(finestra->pairPanel()->isHidden());
    EXPECT_FALSE(finestra->richiestaInCorso());
    EXPECT_FALSE(finestra->abbinamentoInCorso());
    EXPECT_TRUE(risposte.empty());
}

TEST_F(PCControlWindowControllerTest, TheSheetForgetsInTheStoreOneAtATime) {
    AutorizzazioniControllo::ricorda(chiave(1), "Anna", DecisioneControllo::consentito);
    AutorizzazioniControllo::ricorda(chiave(2), "Bruno", DecisioneControllo::bloccato);
    AutorizzazioniControllo::ricorda(chiave(3), "Carla", DecisioneControllo::consentito);
    apri();
    ASSERT_EQ(finestra->decisions().size(), 3u);

    finestra->gestisciDecisioni();
    PCPermissionsSheetController* foglio = finestra->foglioPermessi();
    ASSERT_NE(foglio, nullptr);
    EXPECT_TRUE(foglio->isVisible());
    finestra->gestisciDecisioni();
    EXPECT_EQ(finestra->findChildren<PCPermissionsSheetController*>().size(), 1);

    const std::string primo = finestra->decisions()[0].id;
    foglio->removeRow(0);
    EXPECT_EQ(finestra->decisions().size(), 2u);
    for (const auto& voce : AutorizzazioniControllo::elenco()) EXPECT_NE(voce.id, primo);
    EXPECT_EQ(AutorizzazioniControllo::elenco().size(), 2u);

    foglio->forgetAll();
    EXPECT_TRUE(AutorizzazioniControllo::elenco().empty());
    EXPECT_TRUE(finestra->decisions().empty());
    foglio->chiudiFoglio();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(finestra->foglioPermessi(), nullptr);
    finestra->gestisciDecisioni();
    EXPECT_NE(finestra->foglioPermessi(), nullptr);
}

TEST_F(PCControlWindowControllerTest, TheNoCableHelpOpensAnAlertOverTheWindow) {
    motore->impostaStato(StatoPonte::senzaCavo());
    apri();
    finestra->statusRow()->action()->click();
    auto* avviso = finestra->findChild<QMessageBox*>();
    ASSERT_NE(avviso, nullptr);
    EXPECT_TRUE(avviso->isVisible());
    EXPECT_EQ(avviso->windowModality(), Qt::WindowModal);
    EXPECT_EQ(avviso->informativeText(), testoPC("pc.help.body"));
}

TEST_F(PCControlWindowControllerTest, HelpCallsTheGuideWhenOneIsSet) {
    apri();
    int guide = 0;
    PCControlWindowController::apriGuida = [&] { ++guide; };
    finestra->guidaCliccata();
    PCControlWindowController::apriGuida = {};
    finestra->guidaCliccata();
    EXPECT_EQ(guide, 1);
}

TEST_F(PCControlWindowControllerTest, TheHelpButtonOpensTheGuide) {
    apri();
    int guide = 0;
    PCControlWindowController::apriGuida = [&] { ++guide; };
    QTest::mouseClick(finestra->helpButton(), Qt::LeftButton);
    PCControlWindowController::apriGuida = {};
    EXPECT_EQ(guide, 1);
    EXPECT_NE(finestra->helpButton()->toolTip().toStdString(), testo("common.not_available_yet"));
}

TEST_F(PCControlWindowControllerTest, EveryControlHasAnAccessibleName) {
    motore->impostaTrovati({mac("Anna", "a")});
    motore->impostaStato(StatoPonte::inAscolto(5));
    concesso = false;
    apri();
    // Hidden ones too: the padlocks and the panel's buttons show later. The
    // status row's button takes its title with the state that shows it.
    for (QAbstractButton* pulsante : finestra->findChildren<QAbstractButton*>()) {
        if (pulsante == finestra->statusRow()->action()) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pulsante);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << pulsante->metaObject()->className() << " in " << pulsante->parentWidget()->metaObject()->className();
    }
    // The found list reads as its entry, labelled by its section's header.
    QAccessibleInterface* elenco = QAccessible::queryAccessibleInterface(finestra->macPopup());
    EXPECT_EQ(elenco->text(QAccessible::Name), finestra->macPopup()->currentText());
    bool etichettato = false;
    for (const auto& [altra, relazione] : elenco->relations(QAccessible::Label))
        etichettato = etichettato || altra->text(QAccessible::Name) == testoPC("pc.found.title").toUpper();
    EXPECT_TRUE(etichettato);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(finestra->powerSwitch())->text(QAccessible::Name),
              testoPC("pc.power"));
}

TEST_F(PCControlWindowControllerTest, TheEngineOpensTheSharedWindowThroughItsHooks) {
    ASSERT_EQ(PCControlWindowController::condiviso(), nullptr);
    PCControlWindowController::collega(ambiente());
    EXPECT_FALSE(motore->finestraVisibile());
    motore->apriFinestra();
    PCControlWindowController* condivisa = PCControlWindowController::condiviso();
    ASSERT_NE(condivisa, nullptr);
    EXPECT_TRUE(motore->finestraVisibile());
    condivisa->close();
    EXPECT_FALSE(motore->finestraVisibile());
    motore->apriFinestra();
    EXPECT_EQ(PCControlWindowController::condiviso(), condivisa);
    EXPECT_TRUE(condivisa->isVisible());

    // The missing permission's buttons explain instead of opening settings.
    condivisa->warningRow()->pulsante()->click();
    QMessageBox* aiuto = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) aiuto = box;
    ASSERT_NE(aiuto, nullptr);
    EXPECT_EQ(aiuto->text(), testoPC("pc.ax.help.title"));

    delete condivisa;
    Attuatore::impostaAperturaImpostazioni({});
    motore->apriFinestra = {};
    motore->finestraVisibile = {};
}

} // namespace
} // namespace orvanto
