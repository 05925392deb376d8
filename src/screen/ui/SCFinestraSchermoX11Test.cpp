#include "screen/ui/SCFinestraSchermo.hpp"

#include "control/ui/PCDecidedBandView.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "peer/CanaleControllo.hpp"
#include "peer/ChiamataInCorso.hpp"
#include "peer/IdentitaControllo.hpp"
#include "peer/TestControllo.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "screen/AscoltatoreSchermo.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/ChiamanteSchermo.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCRigaStato.hpp"
#include "support/EventLoopWait.hpp"
#include "support/FocusProbe.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TabStops.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t tab = 0xff09;
constexpr xcb_keysym_t spazio = 0x20;
constexpr xcb_keysym_t invio = 0xff0d;
constexpr xcb_keysym_t esc = 0xff1b;

const bool preparato = TestControllo::preparaProcesso();

// The window on a 1280 × 720 X server managed by openbox, as users get it.
class FinestraSchermoX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& application = XvfbApplication<QApplication>::shared("1280x720x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        display = application.server().name();
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        isolateSettings();
        ::unsetenv("ORVANTO_LOCKDOWN");
        Lockdown::imposta(false);
        AutorizzazioniSchermo::dimenticaTutte();
        SCFinestraSchermo::Dipendenze d;
        d.motore = &motore;
        d.principale = &principale;
        d.permessoRegistrazione = [] { return false; };
        d.chiudiSceltaRapida = [] {};
        finestra = std::make_unique<SCFinestraSchermo>(d);
    }
    void TearDown() override { finestra.reset(); }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit, &principale);
    }
    bool premi(TestKeyboard& tastiera, xcb_keysym_t simbolo) {
        const xcb_keycode_t tasto = tastiera.keyOf(simbolo);
        if (tasto == 0) return false;
        tastiera.chord({tasto});
        return true;
    }
    // Why the window manager withholds the focus from a window whose
    // application asks for it, once per run; empty when it gives it.
    const std::string& focusTrattenuto() {
        static const std::string perche = focusFromAnotherClientWithheld(display);
        return perche;
    }
    // The window made active with the focus on deny, as the digits ask.
    bool inPrimoPiano() {
        return until([&] {
            return QApplication::activeWindow() == finestra.get() &&
                   QApplication::focusWidget() == finestra->pannelloCifre()->denyButton();
        });
    }
    bool perUnSecondo(const std::function<bool()>& vero) { return holdsForASecond(vero, 15s, &principale); }
    bool incorniciata() { return finestra->frameGeometry().height() > finestra->geometry().height(); }
    // The window shown, framed and active, as the user opens it.
    bool aperta() {
        SCFinestraSchermo::mostra();
        return until([&] { return QApplication::activeWindow() == finestra.get() && incorniciata(); });
    }
    // The sheets and alerts open on the window.
    int fogliAperti() {
        int aperti = 0;
        for (auto* dialogo : finestra->findChildren<QDialog*>()) aperti += dialogo->isVisible();
        return aperti;
    }
    QRect area() const { return finestra->screen()->availableGeometry(); }

    std::string display;
    // The listener answers on the process's main queue: the window lives there too.
    MainQueue& principale = MainQueue::shared();
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
    std::unique_ptr<SCFinestraSchermo> finestra;
};

TEST_F(FinestraSchermoX11, ShowingTwiceKeepsAVisibleWindowInPlaceAndCentresAHiddenOne) {
    SCFinestraSchermo::mostra();
    ASSERT_TRUE(until([&] { return finestra->isVisible() && incorniciata(); }));
    finestra->move(40, 30);
    ASSERT_TRUE(until([&] { return finestra->frameGeometry().topLeft() == QPoint(40, 30); }));
    SCFinestraSchermo::mostra();
    EXPECT_EQ(SCFinestraSchermo::corrente(), finestra.get());
    until([] { return false; }, 200ms);
    EXPECT_EQ(finestra->frameGeometry().topLeft(), QPoint(40, 30)) << "a visible window stays where it is";

    SCFinestraSchermo::nascondi();
    ASSERT_TRUE(until([&] { return !finestra->isVisible(); }));
    SCFinestraSchermo::mostra();
    ASSERT_TRUE(until([&] {
        return finestra->isVisible() && incorniciata() &&
               (finestra->frameGeometry().center() - area().center()).manhattanLength() <= 4;
    })) << "centre " << finestra->frameGeometry().center().x() << "," << finestra->frameGeometry().center().y();
}

TEST_F(FinestraSchermoX11, ATallWindowStopsAtTheAvailableHeightLessItsTitleBarAndScrolls) {
    // The banner and the six digits make the content taller than the screen.
    SCFinestraSchermo::mostraCifre("Studio", "123456", 20, [](DecisioneSchermo) {});
    ASSERT_TRUE(until([&] { return finestra->isVisible() && incorniciata(); }));
    const int titolo = finestra->frameGeometry().height() - finestra->geometry().height();
    ASSERT_GT(finestra->contenuto()->sizeHint().height(), area().height() - titolo) << "the fixture is tall enough";
    ASSERT_TRUE(until([&] { return finestra->height() == area().height() - titolo; }))
        << finestra->height() << " in " << area().height() << " less " << titolo;
    EXPECT_TRUE(area().contains(finestra->frameGeometry())) << "lifted into the available area";
    EXPECT_GT(finestra->scorrimento()->verticalScrollBar()->maximum(), 0) << "the rest scrolls";
}

TEST_F(FinestraSchermoX11, TheDigitsTakeTheKeyboardFromAnotherClientAndOnlySpaceAnswers) {
    if (!focusTrattenuto().empty()) GTEST_SKIP() << focusTrattenuto();
    TestClientWindow altro(display, 700, 400);
    ASSERT_TRUE(until([&] { return altro.framed(); })) << "the other client's window is managed";
    ASSERT_TRUE(altro.activate(2)) << "the user picks the other client's window";
    TestKeyboard tastiera(display);
    ASSERT_TRUE(tastiera.connected());

    std::vector<DecisioneSchermo> risposte;
    SCFinestraSchermo::mostraCifre("Studio", "482913", 20, [&](DecisioneSchermo d) { risposte.push_back(d); });
    ASSERT_TRUE(inPrimoPiano()) << "the digits took no focus from the other client's window";
    // Return first: once Space's answer is heard, Return has been handled.
    ASSERT_TRUE(premi(tastiera, invio));
    ASSERT_TRUE(premi(tastiera, tab));
    ASSERT_TRUE(until([&] { return QApplication::focusWidget() == finestra->pannelloCifre()->onceButton(); }));
    ASSERT_TRUE(premi(tastiera, spazio));
    ASSERT_TRUE(until([&] { return !risposte.empty(); }));
    EXPECT_EQ(risposte, (std::vector{DecisioneSchermo::consentiUnaVolta}));
    EXPECT_TRUE(finestra->pannelloCifre()->isHidden());
    EXPECT_TRUE(motore.azioni.empty()) << "Return neither answered nor extended";
}

// A request's digits come to the front: the decisions sheet and the help
// alert open on the window go first, and the application brought forward as
// a whole (as a launch or a second start does) keeps them above its start window.
TEST_F(FinestraSchermoX11, TheDigitsCloseTheWindowsSheetsAndStayAboveTheStartWindow) {
    ASSERT_TRUE(aperta());
    finestra->apriFoglio();
    finestra->rigaStato()->suAzione();
    ASSERT_TRUE(until([&] { return fogliAperti() == 2; })) << "the sheet and the help alert are open";
    // The start window comes up as the request arrives: shown and asked to
    // the front, and not on the screen yet.
    QWidget avvio;
    avvio.setWindowTitle(QStringLiteral("start"));
    avvio.resize(500, 400);
    avvio.show();
    avvio.raise();
    avvio.activateWindow();
    SCFinestraSchermo::mostraCifre("Studio", "482913", 20, [](DecisioneSchermo) {});
    alzaFinestre([](const QWidget&) { return true; });
    EXPECT_TRUE(until([&] { return fogliAperti() == 0; })) << fogliAperti() << " still open";
    EXPECT_EQ(finestra->foglioConsensi(), nullptr);
    EXPECT_FALSE(finestra->pannelloCifre()->isHidden());
    // Once the start window is on the screen: the activation it asked for
    // is sent only then, and taken soon after.
    EXPECT_TRUE(perUnSecondo([&] {
        return avvio.windowHandle()->isExposed() && QApplication::activeWindow() == finestra.get() &&
               TestWindowManager::stackedAbove(display, static_cast<xcb_window_t>(finestra->winId()),
                                               static_cast<xcb_window_t>(avvio.winId()));
    })) << "the digits are under the start window";
}

// Hidden and shown again at once for a request, before the focus it had has
// been seen to leave: the window still takes the keyboard.
TEST_F(FinestraSchermoX11, TheDigitsOfAWindowJustHiddenTakeTheKeyboard) {
    ASSERT_TRUE(aperta());
    SCFinestraSchermo::nascondi();
    SCFinestraSchermo::mostraCifre("Studio", "482913", 20, [](DecisioneSchermo) {});
    EXPECT_TRUE(perUnSecondo([&] {
        return QApplication::activeWindow() == finestra.get() &&
               QApplication::focusWidget() == finestra->pannelloCifre()->denyButton();
    })) << "the window shown again is not active";
}

// Escape answers Deny while a request's digits ask; otherwise it closes the
// window, as it closes a desktop's own windows. The Deny that the digits
// focus shows its focus.
TEST_F(FinestraSchermoX11, EscapeDeniesARequestAndOtherwiseClosesTheWindow) {
    if (!focusTrattenuto().empty()) GTEST_SKIP() << focusTrattenuto();
    TestKeyboard tastiera(display);
    ASSERT_TRUE(tastiera.connected());
    std::vector<DecisioneSchermo> risposte;
    SCFinestraSchermo::mostraCifre("Studio", "482913", 20, [&](DecisioneSchermo d) { risposte.push_back(d); });
    ASSERT_TRUE(inPrimoPiano());
    QPushButton* nega = finestra->pannelloCifre()->denyButton();
    const QImage focalizzato = nega->grab().toImage();
    ASSERT_TRUE(premi(tastiera, tab));
    ASSERT_TRUE(until([&] { return QApplication::focusWidget() != nega; }));
    EXPECT_NE(nega->grab().toImage(), focalizzato) << "Deny looked the same with the focus as without";
    ASSERT_TRUE(premi(tastiera, esc));
    ASSERT_TRUE(until([&] { return !risposte.empty(); }));
    EXPECT_EQ(risposte, (std::vector{DecisioneSchermo::rifiuta}));
    EXPECT_TRUE(finestra->pannelloCifre()->isHidden());
    EXPECT_TRUE(finestra->isVisible()) << "Escape answered; it did not close the window";

    ASSERT_TRUE(until([&] { return QApplication::activeWindow() == finestra.get(); }));
    ASSERT_TRUE(premi(tastiera, esc));
    EXPECT_TRUE(until([&] { return !finestra->isVisible(); })) << "Escape closes the window";
}

// Every stop of Tab is a control the user sees, with a name a screen reader reads.
TEST_F(FinestraSchermoX11, EveryTabStopIsAVisibleNamedControl) {
    motore.impostaStato(StatoSchermo::inAscolto());
    ASSERT_TRUE(aperta());
    finestra->interruttore()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(until([&] { return QApplication::focusWidget() == finestra->interruttore(); }));
    const auto fermate = fermateTab(*finestra);
    EXPECT_GT(fermate.size(), 5u);
    EXPECT_TRUE(visibiliENominate(fermate));
}

// A real request over loopback: the listener's question reaches the window
// through the panels' slot, as the engine passes it, and the keyboard answers.
TEST_F(FinestraSchermoX11, ARealCallersRequestIsAnsweredAlwaysByKeyboardAndRemembered) {
    if (!focusTrattenuto().empty()) GTEST_SKIP() << focusTrattenuto();
    TestKeyboard tastiera(display);
    ASSERT_TRUE(tastiera.connected());
    PannelliSchermo::mostraCifre = SCFinestraSchermo::mostraCifre;
    auto ascoltatore = AscoltatoreSchermo::crea();
    ascoltatore->identita = Crypto::SigningKey::generate();
    std::vector<std::string> ordine;
    ascoltatore->suRichiesta = [&](const std::string& nome, const std::vector<std::uint8_t>&, const std::string& codice,
                                   bool, AscoltatoreSchermo::Decisione decidi) {
        ordine.push_back("codice " + codice);
        PannelliSchermo::mostraCifre(nome, codice, 20, [&, decidi](DecisioneSchermo d) {
            ordine.push_back(finestra->pannelloCifre()->isHidden() ? "chiuso" : "aperto");
            decidi(d);
        });
    };
    std::shared_ptr<CanaleControllo> canaleQui;
    ascoltatore->suFilo = [&](std::shared_ptr<CanaleControllo> c) { canaleQui = std::move(c); };
    ascoltatore->avvia();

    DispositivoSchermo schermo;
    schermo.nome = "Studio";
    schermo.servizio = "Studio";
    schermo.porta = ascoltatore->porta();
    schermo.candidati = {{TipoCollegamento::ethernet, "127.0.0.1"}};
    std::optional<std::string> codiceChiamante;
    std::optional<ChiamanteSchermo::Esito> esito;
    ChiamanteSchermo::chiama(
        schermo, std::make_shared<ChiamataInCorso>(), SalutoSchermo::ruoloRichiesta,
        [&](std::string c) { codiceChiamante = c; }, [](SalutoSchermo::Segnale) {},
        [&](ChiamanteSchermo::Esito e) { esito = std::move(e); });
    const auto chiudi = [&] {
        if (auto* c = esito ? std::get_if<std::shared_ptr<CanaleControllo>>(&*esito) : nullptr)
            TestControllo::chiudiQui(*c);
        TestControllo::chiudiQui(canaleQui);
        ascoltatore->ferma();
        PannelliSchermo::mostraCifre = nullptr;
    };

    ASSERT_TRUE(until([&] { return codiceChiamante && !finestra->pannelloCifre()->isHidden(); }, 20s));
    EXPECT_EQ(ordine, (std::vector<std::string>{"codice " + *codiceChiamante}));
    if (!inPrimoPiano()) {
        chiudi();
        FAIL() << "the digits took no focus";
    }
    ASSERT_TRUE(premi(tastiera, tab));
    ASSERT_TRUE(premi(tastiera, tab));
    ASSERT_TRUE(until([&] { return QApplication::focusWidget() == finestra->pannelloCifre()->alwaysButton(); }));
    ASSERT_TRUE(premi(tastiera, spazio));
    ASSERT_TRUE(until([&] { return esito.has_value() && canaleQui; }, 20s));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<CanaleControllo>>(*esito)) << "the caller is let in";
    EXPECT_EQ(ordine, (std::vector<std::string>{"codice " + *codiceChiamante, "chiuso"}))
        << "the panel closes before the listener hears the answer, which is given once";

    const auto chiave = IdentitaControllo::chiavePubblica();
    ASSERT_TRUE(chiave);
    const std::vector<std::uint8_t> byte(chiave->begin(), chiave->end());
    EXPECT_TRUE(AutorizzazioniSchermo::consentito(byte));
    auto* riassunto = finestra->bandaConsensi()->findChild<QLabel*>(QStringLiteral("summary"));
    ASSERT_NE(riassunto, nullptr);
    const std::string vuoto = L10n::text("sc.consensi.vuoto");
    EXPECT_TRUE(until([&] { return riassunto->text().toStdString() != vuoto; })) << "the band lists the caller";

    finestra->apriFoglio();
    ASSERT_NE(finestra->foglioConsensi(), nullptr);
    ASSERT_EQ(finestra->foglioConsensi()->decisions().size(), 1u);
    finestra->foglioConsensi()->removeRow(0);
    EXPECT_TRUE(until([&] { return riassunto->text().toStdString() == vuoto; })) << "forgotten, the band empties";
    EXPECT_FALSE(AutorizzazioniSchermo::consentito(byte));
    finestra->foglioConsensi()->chiudiFoglio();
    chiudi();
}

} // namespace
} // namespace orvanto
