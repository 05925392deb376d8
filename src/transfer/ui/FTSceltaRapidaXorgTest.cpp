// The quick picker of file destinations on a desktop of two monitors (the
// dummy driver's DUMMY0 and DUMMY1) managed by openbox, opened by its real
// shortcut typed through XTest.

#include "platform/dispatch/MainQueue.hpp"
#include "platform/hotkeys/GlobalHotkeys.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "screen/ui/SCTabellaScelta.hpp"
#include "support/DesktopDueMonitor.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/ScreenReader.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/FTSceltaRapida.hpp"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// The desktop for every test of the file, ended by Google Test after the
// last one.
DesktopDueMonitor& desktop() {
    static auto* made =
        static_cast<DesktopDueMonitor*>(::testing::AddGlobalTestEnvironment(new DesktopDueMonitor));
    return *made;
}

MacTrovato peer(std::string nome, std::string servizio) {
    MacTrovato m;
    m.nome = std::move(nome);
    m.servizio = std::move(servizio);
    return m;
}

class SceltaRapidaFileXorg : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& scrivania = desktop();
        if (!scrivania.failure().empty()) GTEST_SKIP() << scrivania.failure();
        isolateSettings();
        display = scrivania.server().name();
        MotoreTrasferimento::Ambiente ambiente;
        ambiente.casa = casa.path();
        motore = TestMotoreTrasferimento::crea(std::move(ambiente));
        motore->accesoFinto = true;
        motore->dispositiviFinti = {{peer("Studio", "studio._ft._tcp"), peer("Cucina", "cucina._ft._tcp"),
                                     peer("Ufficio", "ufficio._ft._tcp")},
                                    std::nullopt,
                                    true};
        FTSceltaRapida::fonte() = FonteSceltaFile::di(*motore);
        // The application's shortcut: Super+Shift+X.
        livello = GlobalHotkeys::x11(MainQueue::shared(), display);
        auto registrato = livello->registerHotKey(
            HotkeyKey::x, HotkeyModifier::command | HotkeyModifier::shift, {0x4B5A4853, 79});
        ASSERT_EQ(registrato.status, GlobalHotkeys::ok);
        scorciatoia = std::move(registrato.token);
        auto gestore = livello->installHandler([](const GlobalHotkeys::HotKeyID& premuto) {
            if (premuto.id != 79) return false;
            FTSceltaRapida::mostra();
            return true;
        });
        ASSERT_EQ(gestore.status, GlobalHotkeys::ok);
        gestione = std::move(gestore.token);
    }
    void TearDown() override {
        if (FTSceltaRapida* picker = FTSceltaRapida::attuale()) picker->chiudi();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gestione.reset();
        scorciatoia.reset();
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit, &MainQueue::shared());
    }
    // The window the X server sends the keyboard to: what Qt believes can
    // run ahead of the window manager on a loaded machine.
    xcb_window_t fuoco() const {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        auto* risposta = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t finestra = risposta ? risposta->focus : 0;
        std::free(risposta);
        xcb_disconnect(c);
        return finestra;
    }
    void superMaiuscoloX() {
        TestKeyboard tastiera(display);
        const auto [super, tastoSuper] = tastiera.modifier(TestKeyboard::superL);
        ASSERT_NE(super, 0) << "no Super modifier in the server's map";
        tastiera.chord({tastoSuper, tastiera.keyOf(TestKeyboard::shiftL), tastiera.keyOf('x')});
    }

    std::string display;
    TemporaryFolder casa;
    std::shared_ptr<TestMotoreTrasferimento> motore;
    std::shared_ptr<GlobalHotkeys> livello;
    std::unique_ptr<GlobalHotkeys::Token> scorciatoia;
    std::unique_ptr<GlobalHotkeys::Token> gestione;
};

TEST_F(SceltaRapidaFileXorg, TheShortcutOpensItCentredOnThePointersMonitorAloneAndAgainLeavesItAsItWas) {
    // The start window, open behind another application's, which has the keyboard.
    QWidget iniziale;
    iniziale.setWindowTitle(QStringLiteral("Orvanto"));
    iniziale.setGeometry(40, 40, 300, 200);
    iniziale.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&iniziale));
    const auto inizialeX = static_cast<xcb_window_t>(iniziale.winId());
    TestClientWindow altra(display, 60, 60);
    ASSERT_TRUE(until([&] { return altra.listed(); }));
    ASSERT_TRUE(altra.activate(2));
    ASSERT_TRUE(until([&] {
        return fuoco() == altra.id() && TestWindowManager::stackedAbove(display, altra.id(), inizialeX);
    })) << "the other application did not come in front";

    ScreenReader(display).movePointer(1024 + 320, 240);
    ASSERT_TRUE(until([] {
        QScreen* sotto = QGuiApplication::screenAt(QCursor::pos());
        return sotto && sotto->name() == "DUMMY1";
    }));
    superMaiuscoloX();
    ASSERT_TRUE(until([] { return FTSceltaRapida::attuale() != nullptr; })) << "the shortcut opened nothing";
    FTSceltaRapida* picker = FTSceltaRapida::attuale();
    QWidget* pannello = picker->pannello();
    ASSERT_TRUE(until([&] {
        return fuoco() == static_cast<xcb_window_t>(pannello->winId()) &&
               QApplication::focusWidget() == picker->tabella();
    })) << "the panel did not take the keyboard into its list";
    // The start window stays behind the other application, without the keyboard.
    EXPECT_FALSE(iniziale.isActiveWindow());
    EXPECT_TRUE(TestWindowManager::stackedAbove(display, altra.id(), inizialeX));

    const auto schermi = QGuiApplication::screens();
    const auto dummy1 =
        std::find_if(schermi.begin(), schermi.end(), [](QScreen* s) { return s->name() == "DUMMY1"; });
    ASSERT_NE(dummy1, schermi.end());
    const QRect area = (*dummy1)->availableGeometry();
    EXPECT_GE(pannello->frameGeometry().width(), FTSceltaRapida::larghezzaMinima);
    ASSERT_TRUE(until([&] {
        const QRect g = pannello->frameGeometry();
        return std::abs(g.center().x() - area.center().x()) <= 1 &&
               std::abs(g.center().y() - (area.y() + area.height() * 38 / 100)) <= 1;
    })) << pannello->frameGeometry().x()
        << "," << pannello->frameGeometry().y() << " " << pannello->frameGeometry().width() << "x"
        << pannello->frameGeometry().height();

    // Moved and on another row; then the pointer goes to DUMMY0 and the keys again.
    QTest::keyClick(picker->tabella(), Qt::Key_Down);
    ASSERT_EQ(picker->selezionato()->servizio, "cucina._ft._tcp");
    pannello->move(pannello->pos() + QPoint(-40, 25));
    ASSERT_TRUE(until([&] { return pannello->frameGeometry().center().x() == area.center().x() - 40; }));
    const QPoint dove = pannello->pos();
    ASSERT_TRUE(altra.activate(2));
    ASSERT_TRUE(until([&] { return fuoco() == altra.id(); }));
    ScreenReader(display).movePointer(100, 100);
    superMaiuscoloX();
    EXPECT_TRUE(until([&] { return fuoco() == static_cast<xcb_window_t>(pannello->winId()); }));
    EXPECT_EQ(FTSceltaRapida::attuale(), picker);
    EXPECT_EQ(pannello->pos(), dove);
    EXPECT_EQ(picker->selezionato()->servizio, "cucina._ft._tcp");
}

} // namespace
} // namespace orvanto
