#include "control/ui/PCPairPanelView.hpp"
#include "control/ui/PCPulsanteBlocca.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t tab = 0xff09;
constexpr xcb_keysym_t spazio = 0x20;
constexpr xcb_keysym_t invio = 0xff0d;
constexpr xcb_keysym_t esc = 0xff1b;

// The panel answering in a window of its own on a real X server, driven by
// keys typed through XTest as a keyboard would.
TEST(PCPairPanelViewX11, TheKeyboardWalksTheAnswersAndOnlySpacePressesOne) {
    isolateSettings();
    auto& app = XvfbApplication<QApplication>::shared();
    if (!app.running()) GTEST_SKIP() << "no Xvfb: " << app.failure();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TestKeyboard tastiera(app.server().name());
    ASSERT_TRUE(tastiera.connected());

    QWidget finestra;
    auto* layout = new QVBoxLayout(&finestra);
    auto* pannello = new PCPairPanelView;
    layout->addWidget(pannello);
    std::map<std::string, int> chiamate;
    pannello->onDeny = [&] { ++chiamate["deny"]; };
    pannello->onAllowOnce = [&] { ++chiamate["once"]; };
    pannello->onAllowAlways = [&] { ++chiamate["always"]; };
    pannello->onBlock = [&] { ++chiamate["block"]; };
    pannello->onCancel = [&] { ++chiamate["cancel"]; };
    pannello->configure("482913", PCPairPanelView::Answering{});
    finestra.show();
    finestra.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&finestra));
    pannello->denyButton()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::focusWidget() == pannello->denyButton(); }, 5s));

    auto premi = [&](xcb_keysym_t simbolo) {
        const xcb_keycode_t tasto = tastiera.keyOf(simbolo);
        ASSERT_NE(tasto, 0) << simbolo;
        tastiera.chord({tasto});
    };
    auto fuoco = [&](QWidget* atteso) {
        return runEventsUntil([&] { return QApplication::focusWidget() == atteso; }, 5s);
    };

    premi(tab);
    ASSERT_TRUE(fuoco(pannello->onceButton()));
    premi(spazio);
    ASSERT_TRUE(runEventsUntil([&] { return chiamate["once"] == 1; }, 5s));
    premi(tab);
    EXPECT_TRUE(fuoco(pannello->alwaysButton()));
    premi(tab);
    EXPECT_TRUE(fuoco(pannello->blockButton()));

    // Return and Escape first, then Space on the same button: once its
    // press is heard, the two keys before it have been handled too.
    premi(invio);
    premi(esc);
    premi(spazio);
    ASSERT_TRUE(runEventsUntil([&] { return chiamate["block"] == 1; }, 5s));
    // A call of any other callback would add its name.
    EXPECT_EQ(chiamate, (std::map<std::string, int>{{"block", 1}, {"once", 1}}));
    EXPECT_TRUE(pannello->isVisible());
}

} // namespace
} // namespace orvanto
