// The picker on a desktop of two monitors (the dummy driver's DUMMY0 and
// DUMMY1) managed by openbox, driven by real keys and a real pointer.

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "screen/TestMotoreSchermo.hpp"
#include "screen/ui/SCSceltaRapida.hpp"
#include "screen/ui/SCTabellaScelta.hpp"
#include "support/DesktopDueMonitor.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/ScreenReader.hpp"
#include "support/TemporaryFolder.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr xcb_keysym_t invio = 0xff0d;
constexpr xcb_keysym_t invioTastierino = 0xff8d;
constexpr xcb_keysym_t esc = 0xff1b;
constexpr xcb_keysym_t giu = 0xff54;

// The desktop for every test of the file, ended by Google Test after the
// last one.
DesktopDueMonitor& desktop() {
    static auto* made = static_cast<DesktopDueMonitor*>(::testing::AddGlobalTestEnvironment(new DesktopDueMonitor));
    return *made;
}

DispositivoSchermo schermo(std::string nome, std::string servizio) {
    DispositivoSchermo d;
    d.nome = std::move(nome);
    d.servizio = std::move(servizio);
    return d;
}

class SceltaRapidaXorg : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& scrivania = desktop();
        if (!scrivania.failure().empty()) GTEST_SKIP() << scrivania.failure();
        isolateSettings();
        display = scrivania.server().name();
        SCSceltaRapida::usa({&motore, deposito.get(), [] {}});
        motore.impostaStato(StatoSchermo::inAscolto());
        motore.impostaTrovati({schermo("Studio", "studio._orvanto._tcp"),
                               schermo("Cucina", "cucina._orvanto._tcp"),
                               schermo("Ufficio", "ufficio._orvanto._tcp")});
        principale.drain();
    }
    void TearDown() override {
        SCSceltaRapida::chiudiAperta();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(done, limit, &principale);
    }
    // Whether the X server sends the keyboard to `finestra`: what Qt believes
    // can run ahead of the window manager on a loaded machine.
    bool haLaTastiera(const QWidget& finestra) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        auto* fuoco = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool sua = fuoco && fuoco->focus == static_cast<xcb_window_t>(finestra.winId());
        std::free(fuoco);
        xcb_disconnect(c);
        return sua;
    }
    // Opened with the pointer on DUMMY1, and holding the keyboard in its list.
    SCSceltaRapida* apriSuDummy1() {
        ScreenReader(display).movePointer(1024 + 320, 240);
        if (!until([] {
                QScreen* sotto = QGuiApplication::screenAt(QCursor::pos());
                return sotto && sotto->name() == "DUMMY1";
            }))
            return nullptr;
        SCSceltaRapida::mostra();
        SCSceltaRapida* picker = SCSceltaRapida::attuale();
        if (!until([&] {
                return QApplication::focusWidget() == picker->tabella() && haLaTastiera(*picker->pannello());
            }))
            return nullptr;
        return picker;
    }
    void premi(xcb_keysym_t simbolo) {
        TestKeyboard tastiera(display);
        const xcb_keycode_t tasto = tastiera.keyOf(simbolo);
        ASSERT_NE(tasto, 0) << "no key types " << simbolo;
        tastiera.chord({tasto});
    }

    std::string display;
    MainQueue& principale = MainQueue::shared();
    TemporaryFolder cartella;
    std::shared_ptr<Defaults> deposito = Defaults::suite("schermo", cartella.path());
    TestMotoreSchermo motore{principale, *deposito};
};

TEST_F(SceltaRapidaXorg, OpensCentredOnThePointersMonitorAndStaysPutWhenShownAgain) {
    SCSceltaRapida* picker = apriSuDummy1();
    ASSERT_NE(picker, nullptr) << "the picker did not take the keyboard into its list";
    QWidget* pannello = picker->pannello();
    const auto schermi = QGuiApplication::screens();
    const auto dummy1 = std::find_if(schermi.begin(), schermi.end(), [](QScreen* s) { return s->name() == "DUMMY1"; });
    ASSERT_NE(dummy1, schermi.end());
    const QRect area = (*dummy1)->availableGeometry();
    ASSERT_TRUE(until([&] {
        const QRect g = pannello->frameGeometry();
        return std::abs(g.center().x() - area.center().x()) <= 1 &&
               std::abs(g.center().y() - (area.y() + area.height() * 38 / 100)) <= 1;
    })) << pannello->frameGeometry().x() << "," << pannello->frameGeometry().y() << " "
        << pannello->frameGeometry().width() << "x" << pannello->frameGeometry().height();

    pannello->move(pannello->pos() + QPoint(-40, 25));
    ASSERT_TRUE(until([&] { return pannello->frameGeometry().center().x() == area.center().x() - 40; }));
    const QPoint dove = pannello->pos();
    ScreenReader(display).movePointer(100, 100);
    SCSceltaRapida::mostra();
    EXPECT_EQ(SCSceltaRapida::attuale(), picker);
    EXPECT_TRUE(until([&] { return QApplication::activeWindow() == pannello; }));
    EXPECT_EQ(pannello->pos(), dove);
}

TEST_F(SceltaRapidaXorg, ReturnKeypadEnterAndADoubleClickChooseTheSelectedScreen) {
    struct Modo {
        const char* cosa;
        std::function<void(SCSceltaRapida&)> scegli;
    };
    const std::vector<Modo> modi{
        {"Return", [this](SCSceltaRapida&) { premi(invio); }},
        {"keypad Enter", [this](SCSceltaRapida&) { premi(invioTastierino); }},
        {"double click",
         [this](SCSceltaRapida& p) {
             const QRect riga = p.tabella()->visualRect(p.tabella()->model()->index(1, 0));
             const QPoint punto = p.tabella()->viewport()->mapToGlobal(riga.center());
             ScreenReader lettore(display);
             lettore.click(punto.x(), punto.y());
             lettore.click(punto.x(), punto.y());
         }},
    };
    for (const auto& modo : modi) {
        SCOPED_TRACE(modo.cosa);
        deposito->set(SCSceltaRapida::chiaveUltimo, "Studio");
        motore.azioni.clear();
        SCSceltaRapida* picker = apriSuDummy1();
        ASSERT_NE(picker, nullptr);
        premi(giu);
        ASSERT_TRUE(until([] { return SCSceltaRapida::selezionato() && SCSceltaRapida::selezionato()->nome == "Cucina"; }));
        modo.scegli(*picker);
        EXPECT_TRUE(until([&] { return !motore.azioni.empty(); }));
        EXPECT_THAT(motore.azioni, ElementsAre("estendi cucina._orvanto._tcp aMano"));
        EXPECT_EQ(deposito->string(SCSceltaRapida::chiaveUltimo), "Cucina");

        // While Extend is disabled, the same gesture does nothing: the
        // marker is Escape's close, which the same list handles after it.
        motore.impostaPuoEstendere(false);
        ASSERT_TRUE(until([&] { return !picker->estendiPulsante()->isEnabled(); }));
        modo.scegli(*picker);
        premi(esc);
        ASSERT_TRUE(until([] { return SCSceltaRapida::attuale() == nullptr; }));
        EXPECT_THAT(motore.azioni, ElementsAre("estendi cucina._orvanto._tcp aMano"));
        motore.impostaPuoEstendere(true);
        principale.drain();
    }
}

TEST_F(SceltaRapidaXorg, EscapeCancelsARequestAndThePickerStaysUntilThisComputerExtends) {
    SCSceltaRapida* picker = apriSuDummy1();
    ASSERT_NE(picker, nullptr);
    motore.impostaStato(StatoSchermo::inCorso("Studio"));
    ASSERT_TRUE(until([&] { return picker->annulla()->text() == QString::fromStdString(L10n::text("sc.rapida.annulla.richiesta")); }));
    premi(esc);
    ASSERT_TRUE(until([&] { return !motore.azioni.empty(); }));
    EXPECT_THAT(motore.azioni, ElementsAre("annulla"));
    EXPECT_EQ(SCSceltaRapida::attuale(), picker);
    EXPECT_TRUE(picker->pannello()->isVisible());

    motore.impostaSessione("Studio", true, std::nullopt);
    EXPECT_TRUE(until([] { return SCSceltaRapida::attuale() == nullptr; }));
}

} // namespace
} // namespace orvanto
