#include "control/ui/PCControlWindowController.hpp"

#include "control/ui/BancoControllo.hpp"
#include "control/ui/PCAccessibilityWarningRow.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPermissionsSheetController.hpp"
#include "control/ui/PCStatusRowView.hpp"
#include "foundation/ui/MostraDavanti.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TabStops.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleFactory>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The control window on a real X server under openbox: the window manager
// places and frames it, and the keyboard is XTest's.
class PCControlWindowControllerX11Test : public ::testing::Test, protected BancoControllo {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1280x1000x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        display = application.server().name();
        // One window manager for the suite.
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        AutorizzazioniControllo::dimenticaTutte();
    }

    // Shown, framed by the window manager and active.
    bool apri() {
        finestra = std::make_unique<PCControlWindowController>(ambiente());
        finestra->mettiDavanti();
        return runEventsUntil(
            [&] {
                principale.drain();
                return finestra->isActiveWindow() && finestra->frameGeometry() != finestra->geometry();
            },
            10s);
    }

    bool finche(const std::function<bool()>& fatto) {
        return runEventsUntil(
            [&] {
                principale.drain();
                return fatto();
            },
            10s);
    }

    void premi(TestKeyboard& tastiera, std::initializer_list<xcb_keysym_t> simboli) {
        std::vector<xcb_keycode_t> tasti;
        for (xcb_keysym_t simbolo : simboli) tasti.push_back(tastiera.keyOf(simbolo));
        ASSERT_TRUE(std::find(tasti.begin(), tasti.end(), 0) == tasti.end()) << "a key is missing";
        if (tasti.size() == 1) tastiera.chord({tasti[0]});
        else tastiera.chord({tasti[0], tasti[1]});
    }
    void chiedi(std::vector<bool>& risposte) {
        principale.async([&] {
            motore->suRichiesta("Bruno", std::vector<std::uint8_t>(32, 4), "482913",
                                [&](bool si) { risposte.push_back(si); });
        });
    }
    int fogliAperti() {
        int aperti = 0;
        for (auto* dialogo : finestra->findChildren<QDialog*>()) aperti += dialogo->isVisible();
        return aperti;
    }

    std::string display;
    std::unique_ptr<PCControlWindowController> finestra;
};

TEST_F(PCControlWindowControllerX11Test, TheWarningRowGrowsTheFrameOnceWithItsTopEdgeInPlace) {
    ASSERT_TRUE(apri());
    const QRect prima = finestra->frameGeometry();

    concesso = false;
    scorri(1s);
    ASSERT_FALSE(finestra->warningRow()->isHidden());
    ASSERT_TRUE(finche([&] { return finestra->frameGeometry().height() == prima.height() + 52; }))
        << finestra->frameGeometry().height() << " after " << prima.height();
    EXPECT_EQ(finestra->frameGeometry().top(), prima.top());
    EXPECT_EQ(finestra->frameGeometry().left(), prima.left());
    EXPECT_TRUE(finestra->warningRow()->isVisible());

    // Asked again while shown: no second growth, which the frame given back
    // below would show as 52 too many.
    finestra->mostraAvviso(true);
    scorri(1s);

    concesso = true;
    scorri(1s);
    EXPECT_TRUE(finestra->warningRow()->isHidden());
    ASSERT_TRUE(finche([&] { return finestra->frameGeometry() == prima; }))
        << finestra->frameGeometry().height() << " for " << prima.height();
}

// At a desktop font too large for the screen to hold the window whole, the
// window keeps its title bar on the screen once framed and scrolls; a
// request's panel shows at the top of what scrolls, the window and its
// answers staying still: no fit undoes another.
// At a desktop font too large for the screen to hold the window with a
// request's panel, the window, first shown by the request, keeps its title
// bar on the screen once framed and scrolls; the panel's answers show and
// stay still: no fit undoes another.
TEST_F(PCControlWindowControllerX11Test, ShownTooTallByARequestItScrollsUnderItsTitleBarAndSettles) {
    const QFont prima = QApplication::font();
    QFont grande = prima;
    grande.setPointSizeF(prima.pointSizeF() * 2);
    QApplication::setFont(grande);
    finestra = std::make_unique<PCControlWindowController>(ambiente());
    std::vector<bool> risposte;
    chiedi(risposte);
    QPushButton* una = finestra->pairPanel()->onceButton();
    ASSERT_TRUE(finche([&] {
        return finestra->isActiveWindow() && finestra->frameGeometry() != finestra->geometry() && una->isVisible();
    }));
    const QRect area = finestra->screen()->availableGeometry();
    // Its height is the screen's: the window manager places it across.
    const auto inAltezza = [&] {
        const QRect cornice = finestra->frameGeometry();
        return cornice.top() >= area.top() && cornice.bottom() <= area.bottom();
    };
    EXPECT_TRUE(finche(inAltezza)) << "frame " << finestra->frameGeometry().top() << "+"
                                   << finestra->frameGeometry().height();
    EXPECT_LT(finestra->frameGeometry().height() - finestra->height(), area.height() / 10) << "a title bar at most";
    auto* scorre = finestra->findChild<QScrollArea*>();
    ASSERT_TRUE(scorre);
    EXPECT_GT(scorre->widget()->height(), scorre->viewport()->height()) << "it scrolls";

    struct Contatore : QObject {
        int volte = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            volte += e->type() == QEvent::Resize || e->type() == QEvent::Move;
            return false;
        }
    } contatore;
    finestra->installEventFilter(&contatore);
    una->installEventFilter(&contatore);
    const QRect cornice = finestra->frameGeometry();
    runEventsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(contatore.volte, 0) << "the window or its answer still moves";
    EXPECT_EQ(finestra->frameGeometry(), cornice);
    // The answer in the part of the window that shows.
    const QRect inVista(una->mapTo(scorre->viewport(), QPoint(0, 0)), una->size());
    EXPECT_TRUE(scorre->viewport()->rect().contains(inVista));
    finestra->removeEventFilter(&contatore);
    una->removeEventFilter(&contatore);
    QApplication::setFont(prima);
}

TEST_F(PCControlWindowControllerX11Test, ARequestTakesTheKeyboardToDenyAndSpaceAllowsOnceAfterTab) {
    TestKeyboard tastiera(display);
    ASSERT_TRUE(tastiera.connected());
    ASSERT_TRUE(apri());
    // Another window in front: the request must bring the control window back.
    QWidget altra;
    altra.setWindowTitle(QStringLiteral("altra"));
    altra.resize(300, 200);
    altra.show();
    altra.activateWindow();
    ASSERT_TRUE(finche([&] { return altra.isActiveWindow(); }));

    std::vector<bool> risposte;
    principale.async([&] {
        motore->suRichiesta("Bruno", std::vector<std::uint8_t>(32, 4), "482913",
                            [&](bool si) { risposte.push_back(si); });
    });
    ASSERT_TRUE(finche([&] {
        return finestra->isActiveWindow() && QApplication::focusWidget() == finestra->pairPanel()->denyButton();
    }));

    auto premi = [&](xcb_keysym_t simbolo) {
        const xcb_keycode_t tasto = tastiera.keyOf(simbolo);
        ASSERT_NE(tasto, 0) << simbolo;
        tastiera.chord({tasto});
    };
    premi(0xff09); // Tab
    ASSERT_TRUE(finche([&] { return QApplication::focusWidget() == finestra->pairPanel()->onceButton(); }));
    premi(0x20); // Space
    ASSERT_TRUE(finche([&] { return !risposte.empty(); }));
    EXPECT_EQ(risposte, std::vector<bool>{true});
    EXPECT_TRUE(finestra->pairPanel()->isHidden());
    EXPECT_FALSE(AutorizzazioniControllo::decisionePer(std::vector<std::uint8_t>(32, 4)).has_value());
}

// A request closes the decisions sheet and the help alert open on the
// window, and stays above the start window when the application comes
// forward as a whole.
TEST_F(PCControlWindowControllerX11Test, ARequestClosesTheSheetsAndStaysAboveTheStartWindow) {
    ASSERT_TRUE(apri());
    finestra->gestisciDecisioni();
    finestra->statusRow()->onAction();
    ASSERT_TRUE(finche([&] { return fogliAperti() == 2; })) << "the sheet and the help alert are open";
    QWidget avvio;
    avvio.setWindowTitle(QStringLiteral("start"));
    avvio.resize(500, 400);
    avvio.show();
    avvio.raise();
    avvio.activateWindow();
    // Raised again until the window manager has it above the window, as a
    // start window that comes up while the request arrives.
    ASSERT_TRUE(finche([&] {
        avvio.raise();
        return TestWindowManager::stackedAbove(display, static_cast<xcb_window_t>(avvio.winId()),
                                               static_cast<xcb_window_t>(finestra->winId()));
    })) << "the start window is not above";

    std::vector<bool> risposte;
    chiedi(risposte);
    ASSERT_TRUE(finche([&] { return !finestra->pairPanel()->isHidden(); }));
    alzaFinestre([](const QWidget&) { return true; });
    EXPECT_TRUE(finche([&] { return fogliAperti() == 0; })) << fogliAperti() << " still open";
    EXPECT_EQ(finestra->foglioPermessi(), nullptr);
    EXPECT_TRUE(finche([&] {
        return finestra->isActiveWindow() &&
               TestWindowManager::stackedAbove(display, static_cast<xcb_window_t>(finestra->winId()),
                                               static_cast<xcb_window_t>(avvio.winId()));
    })) << "the request is under the start window";
    EXPECT_TRUE(risposte.empty());
}

// The panel names the computer that asks; its Deny shows the focus it has;
// Escape answers Deny and leaves the window open, and once nothing is asked
// Escape and Ctrl+W close it.
TEST_F(PCControlWindowControllerX11Test, EscapeDeniesARequestThatNamesTheAskerAndOtherwiseCloses) {
    TestKeyboard tastiera(display);
    ASSERT_TRUE(tastiera.connected());
    ASSERT_TRUE(apri());
    std::vector<bool> risposte;
    chiedi(risposte);
    QPushButton* nega = finestra->pairPanel()->denyButton();
    ASSERT_TRUE(finche([&] { return finestra->isActiveWindow() && QApplication::focusWidget() == nega; }));
    const auto etichette = finestra->pairPanel()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(etichette.begin(), etichette.end(), [](QLabel* l) {
        return l->isVisible() && l->text().contains(QStringLiteral("Bruno"));
    })) << "the panel does not say who asks";

    const QImage focalizzato = nega->grab().toImage();
    premi(tastiera, {0xff09}); // Tab
    ASSERT_TRUE(finche([&] { return QApplication::focusWidget() != nega; }));
    EXPECT_NE(nega->grab().toImage(), focalizzato) << "Deny looked the same with the focus as without";

    premi(tastiera, {0xff1b}); // Escape
    ASSERT_TRUE(finche([&] { return !risposte.empty(); }));
    EXPECT_EQ(risposte, std::vector<bool>{false});
    EXPECT_TRUE(finestra->pairPanel()->isHidden());
    EXPECT_TRUE(finestra->isVisible()) << "Escape answered; it did not close the window";

    premi(tastiera, {0xff1b});
    EXPECT_TRUE(finche([&] { return !finestra->isVisible(); })) << "Escape closes the window";
    finestra->mettiDavanti();
    ASSERT_TRUE(finche([&] { return finestra->isActiveWindow(); }));
    premi(tastiera, {0xffe3, 0x77}); // Ctrl+W
    EXPECT_TRUE(finche([&] { return !finestra->isVisible(); })) << "Ctrl+W closes the window";
}

// Every stop of Tab is a control the user sees, with a name a screen reader reads.
TEST_F(PCControlWindowControllerX11Test, EveryTabStopIsAVisibleNamedControl) {
    ASSERT_TRUE(apri());
    finestra->powerSwitch()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(finche([&] { return QApplication::focusWidget() == finestra->powerSwitch(); }));
    const auto fermate = fermateTab(*finestra);
    EXPECT_GT(fermate.size(), 5u);
    EXPECT_TRUE(visibiliENominate(fermate));
}

} // namespace
} // namespace orvanto
