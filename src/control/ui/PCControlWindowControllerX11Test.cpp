#include "control/ui/PCControlWindowController.hpp"

#include "control/ui/BancoControllo.hpp"
#include "control/ui/PCAccessibilityWarningRow.hpp"
#include "control/ui/PCPairPanelView.hpp"
#include "peer/AutorizzazioniControllo.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QPushButton>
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

} // namespace
} // namespace orvanto
