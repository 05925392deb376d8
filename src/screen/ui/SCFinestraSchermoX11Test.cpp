#include "screen/ui/SCFinestraSchermo.hpp"

#include "control/ui/PCPairPanelView.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "screen/AutorizzazioniSchermo.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/ClienteX.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t tab = 0xff09;
constexpr xcb_keysym_t spazio = 0x20;
constexpr xcb_keysym_t invio = 0xff0d;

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
    bool incorniciata() { return finestra->frameGeometry().height() > finestra->geometry().height(); }
    QRect area() const { return finestra->screen()->availableGeometry(); }

    std::string display;
    MainQueue principale;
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

TEST_F(FinestraSchermoX11, TheDigitsTakeTheKeyboardAndOnlySpaceAnswers) {
    ClienteX x(display);
    TestClientWindow altro(display, 700, 400);
    ASSERT_TRUE(until([&] { return altro.framed(); })) << "the other client's window is managed";
    TestKeyboard tastiera(display);
    ASSERT_TRUE(tastiera.connected());

    std::vector<DecisioneSchermo> risposte;
    SCFinestraSchermo::mostraCifre("Studio", "482913", 20, [&](DecisioneSchermo d) { risposte.push_back(d); });
    const bool attiva = until([&] {
        return QApplication::activeWindow() == finestra.get() &&
               QApplication::focusWidget() == finestra->pannelloCifre()->denyButton();
    });
    if (!attiva) {
        EXPECT_TRUE(finestra->isVisible());
        GTEST_SKIP() << "the window manager kept the focus on the other client; the window shows raised";
    }
    const auto premi = [&](xcb_keysym_t simbolo) {
        const xcb_keycode_t tasto = tastiera.keyOf(simbolo);
        ASSERT_NE(tasto, 0) << simbolo;
        tastiera.chord({tasto});
    };
    // Return first: once Space's answer is heard, Return has been handled.
    premi(invio);
    premi(tab);
    ASSERT_TRUE(until([&] { return QApplication::focusWidget() == finestra->pannelloCifre()->onceButton(); }));
    premi(spazio);
    ASSERT_TRUE(until([&] { return !risposte.empty(); }));
    EXPECT_EQ(risposte, (std::vector{DecisioneSchermo::consentiUnaVolta}));
    EXPECT_TRUE(finestra->pannelloCifre()->isHidden());
    EXPECT_TRUE(motore.azioni.empty()) << "Return neither answered nor extended";
}

} // namespace
} // namespace orvanto
