// The interceptor on a real X server with the application's own curtain, a
// Qt window on the xcb platform: what the user's other programs see of it.
// XTest stands for the user's mouse and keyboard; the records go nowhere.

#include "control/Intercettatore.hpp"
#include "control/ui/TendinaFinestra.hpp"
#include "peer/Messaggio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "support/EventLoopWait.hpp"
#include "support/SondaPulsanti.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Polls without running the main queue or Qt's loop: it stands for a
// stalled main queue.
bool senzaPrincipale(const std::function<bool()>& fatto) {
    const auto fine = std::chrono::steady_clock::now() + 10s;
    while (!fatto()) {
        if (std::chrono::steady_clock::now() > fine) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class IntercettatoreConTendina : public testing::Test {
protected:
    void SetUp() override {
        auto& applicazione = XvfbApplication<QApplication>::shared("1920x1080x24");
        if (!applicazione.running()) GTEST_SKIP() << "no test X server: " << applicazione.failure();
        display = applicazione.server().name();
        tasti = WireKeyCodes::x11(display);
        ASSERT_TRUE(tasti);
        utente = std::make_unique<TestInputClient>(display);
        ASSERT_TRUE(utente->connected());
        ctrl = *tasti->keycode(59), alt = *tasti->keycode(58), super = *tasti->keycode(55);
        tastoA = *tasti->keycode(0);
    }

    void accendi(std::function<bool()> trasparenza) {
        tendina = std::make_shared<TendinaFinestra>(std::move(trasparenza));
        intercettatore = std::make_unique<Intercettatore>(
            Intercettatore::Collegamenti{RawInput::x11(display), EventTap::x11(display), tasti,
                                         ActiveWindow::x11(display), Displays::x11(display), tendina, &principale});
        intercettatore->impostaManda([](const Messaggio&) {});
        ASSERT_TRUE(intercettatore->accendi(1920, 1080));
    }

    void TearDown() override {
        if (intercettatore) intercettatore->spegni();
    }

    // The curtain as the X server shows it, not as Qt means to.
    bool tendinaMappata() {
        QWidget* finestra = tendina->finestra();
        if (!finestra) return false;
        auto* c = utente->connection();
        auto* attributi = xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(finestra->winId())), nullptr);
        const bool mappata = attributi && attributi->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributi);
        return mappata;
    }

    // From the right edge, 45 px outwards in moves of 3, until away with the
    // curtain up.
    void passa() {
        const QRect schermo = QGuiApplication::primaryScreen()->geometry();
        utente->moveTo(static_cast<std::int16_t>(schermo.right()), static_cast<std::int16_t>(schermo.center().y()));
        for (int i = 0; i < 15; ++i) utente->moveBy(3, 0);
        ASSERT_TRUE(runEventsUntil([&] { return intercettatore->diLa() && tendinaMappata(); }, 10s, &principale));
    }

    void fuga(bool giu) {
        for (auto tasto : {ctrl, alt, super}) utente->key(tasto, giu);
    }

    std::string display;
    MainQueue principale;
    std::shared_ptr<WireKeyCodes> tasti;
    std::unique_ptr<TestInputClient> utente;
    std::shared_ptr<TendinaFinestra> tendina;
    std::unique_ptr<Intercettatore> intercettatore;
    std::uint8_t ctrl = 0, alt = 0, super = 0, tastoA = 0;
};

// The escape frees this machine on the input queue; the curtain goes only
// when the main queue runs. Until then it must not take the clicks meant
// for the windows beneath: the first time and when shown again, as a veil
// or, after the compositor went, as a strip.
TEST_F(IntercettatoreConTendina, CtrlAltSuperFreesAEvenWithTheMainQueueStalled) {
    SondaPulsanti sotto(display);
    ASSERT_TRUE(sotto.connessa());
    bool velo = true;
    accendi([&] { return velo; });
    for (bool conVelo : {true, false}) {
        SCOPED_TRACE(conVelo ? "a veil over every screen" : "a strip at the top");
        velo = conVelo;
        passa();
        const QPoint dove = tendina->finestra()->geometry().center();

        fuga(true);
        {
            TestInputClient altro(display);
            EXPECT_TRUE(senzaPrincipale([&] { return altro.grabPointer(); })) << "the grab let go at once";
            altro.ungrab();
        }
        fuga(false);
        utente->moveTo(static_cast<std::int16_t>(dove.x()), static_cast<std::int16_t>(dove.y()));
        utente->button(1, true), utente->button(1, false);
        utente->key(tastoA, true), utente->key(tastoA, false);
        EXPECT_EQ(sotto.finoAlTasto(), (SondaPulsanti::Conti{{1, 1}})) << "the click passes through the curtain";
        EXPECT_TRUE(tendinaMappata()) << "still up: the main queue has not run";

        ASSERT_TRUE(runEventsUntil([&] { return !intercettatore->diLa() && !tendinaMappata(); }, 10s, &principale));
    }
}

// Under openbox, which keeps the window in front (_NET_ACTIVE_WINDOW) and
// brings one there when asked.
class IntercettatoreSottoUnGestore : public IntercettatoreConTendina {
protected:
    void SetUp() override {
        IntercettatoreConTendina::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // One window manager for the suite.
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        finestre = ActiveWindow::x11(display);
    }

    xcb_window_t davanti() {
        const auto f = finestre->current();
        return f ? f->window : XCB_NONE;
    }

    xcb_window_t fuoco() {
        auto* c = utente->connection();
        auto* risposta = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t f = risposta ? risposta->focus : XCB_NONE;
        std::free(risposta);
        return f;
    }

    // Returns once the manager has handled what was sent to it before: it
    // answers a _NET_REQUEST_FRAME_EXTENTS by setting the extents.
    bool gestoreAlCorrente() {
        auto* c = utente->connection();
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, utente->root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_client_message_event_t richiesta{};
        richiesta.response_type = XCB_CLIENT_MESSAGE;
        richiesta.format = 32;
        richiesta.window = w;
        richiesta.type = atomo("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(c, 0, utente->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&richiesta));
        const xcb_atom_t estensioni = atomo("_NET_FRAME_EXTENTS");
        const bool risposto = senzaPrincipale([&] {
            auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, w, estensioni, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            const bool messe = p && xcb_get_property_value_length(p) > 0;
            std::free(p);
            return messe;
        });
        xcb_destroy_window(c, w);
        utente->sync();
        return risposto;
    }

    xcb_atom_t atomo(const std::string& nome) {
        auto* c = utente->connection();
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(nome.size()), nome.c_str()),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    std::shared_ptr<ActiveWindow> finestre;
};

// Coming back by the escape gives the front back to the window that had it
// at the hand-over only when no other took it meanwhile.
TEST_F(IntercettatoreSottoUnGestore, TheFocusGoesBackOnlyWhereNoOtherWindowTookIt) {
    TestClientWindow prima(display, 100, 200), seconda(display, 500, 200);
    ASSERT_TRUE(senzaPrincipale([&] { return prima.framed() && seconda.framed(); }));
    accendi([] { return false; });
    struct Caso {
        const char* come;
        bool altraDavanti;
    };
    for (auto [come, altraDavanti] :
         {Caso{"another window activated while away", true}, Caso{"nothing changed while away", false}}) {
        SCOPED_TRACE(come);
        ASSERT_TRUE(prima.activate(2));
        ASSERT_TRUE(senzaPrincipale([&] { return davanti() == prima.id(); }));
        passa();
        if (altraDavanti) {
            ASSERT_TRUE(seconda.activate(2));
            ASSERT_TRUE(senzaPrincipale([&] { return davanti() == seconda.id(); }));
        }
        fuga(true);
        ASSERT_TRUE(runEventsUntil([&] { return !intercettatore->diLa(); }, 10s, &principale));
        fuga(false);
        ASSERT_TRUE(gestoreAlCorrente());
        const xcb_window_t atteso = altraDavanti ? seconda.id() : prima.id();
        EXPECT_EQ(fuoco(), atteso);
        EXPECT_TRUE(senzaPrincipale([&] { return davanti() == atteso; })) << davanti();
    }
}

} // namespace
} // namespace orvanto
