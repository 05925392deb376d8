// The assistants' confirmation on a real X server with a window manager,
// read and pressed as assistive technology and a user would.

#include "connector/ui/ConfermaAssistente.hpp"

#include "platform/input/TestInputClient.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/ChildProcess.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Risposta = ConfermaAssistente::Risposta;

// Key codes of the server's standard (evdev) keymap.
constexpr std::uint8_t invio = 36;
constexpr std::uint8_t esc = 9;

class BusConferma final : public ::testing::Environment {
public:
    static BusConferma& shared() {
        static BusConferma* made = static_cast<BusConferma*>(::testing::AddGlobalTestEnvironment(new BusConferma));
        return *made;
    }
    void TearDown() override { bus.reset(); }

    std::unique_ptr<AccessibilityBus> bus = std::make_unique<AccessibilityBus>();

private:
    BusConferma() {
        isolateSettings();
        if (bus->running()) bus->joinAtStart();
    }
};

xcb_atom_t atomo(xcb_connection_t* c, const char* nome) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

class ConfermaAssistenteTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& accessibile = BusConferma::shared();
        if (!accessibile.bus->running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.bus->failure();
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        mani = std::make_unique<TestInputClient>(display);
        bus = accessibile.bus->sessionBus();
    }
    void TearDown() override {
        conferma.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shown and holding the keyboard.
    QDialog* mostra(const ConfermaAssistente::Pulsanti& pulsanti, std::chrono::milliseconds scadenza = 120s,
                    const std::string& testo = "Vuoi davvero?") {
        conferma->mostra("Claude chiede di estendere", testo, pulsanti, scadenza,
                         [this](Risposta r) { risposte.push_back(r); });
        QDialog* finestra = conferma->finestra();
        if (!finestra) return nullptr;
        const bool attiva = runEventsUntil(
            [&] { return finestra->isVisible() && QApplication::activeWindow() == finestra; }, 20s);
        if (!attiva) ADD_FAILURE() << "the confirmation did not come forward with the keyboard";
        return attiva ? finestra : nullptr;
    }
    xcb_window_t fuocoDelServer() {
        if (!x) x.reset(xcb_connect(display.c_str(), nullptr));
        auto* r = xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr);
        const xcb_window_t fuoco = r ? r->focus : static_cast<xcb_window_t>(XCB_NONE);
        std::free(r);
        return fuoco;
    }
    // Pressed once the X server's focus, where keys go, has been on the
    // question for a second on end: the window manager may still hand it
    // back to where it was before the last question closed.
    void tasto(std::uint8_t codice) {
        const bool fuoco = holdsForASecond(
            [&] {
                const QDialog* finestra = conferma->finestra();
                return finestra && fuocoDelServer() == static_cast<xcb_window_t>(finestra->winId());
            },
            20s);
        if (!fuoco) ADD_FAILURE() << "the question does not hold the X server's focus";
        mani->key(codice, true);
        mani->key(codice, false);
    }
    // Read on a thread of its own, since the bridge answers on this one.
    std::optional<AccessibleNode> nodo(const std::string& nome, std::uint32_t ruolo) {
        auto letto = std::async(std::launch::async, [&] {
            AccessibilityReader reader(bus);
            return reader.waitFor(nome, ruolo, 30s);
        });
        if (!runEventsUntil([&] { return letto.wait_for(0s) == std::future_status::ready; }, 60s)) return {};
        return letto.get();
    }
    void clicca(const AccessibleNode& n) {
        mani->moveTo(static_cast<std::int16_t>(n.centreX()), static_cast<std::int16_t>(n.centreY()));
        mani->button(1, true);
        mani->button(1, false);
    }
    // Long enough for a stray key or click to have arrived.
    void lascia() { runEventsUntil([] { return false; }, 500ms); }

    const ConfermaAssistente::Pulsanti tre{
        {"Permetti", Risposta::ora}, {"Permetti sempre", Risposta::sempre}, {"Non permettere", Risposta::no}};
    std::string display, bus;
    std::unique_ptr<TestInputClient> mani;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x{nullptr, &xcb_disconnect};
    std::unique_ptr<ConfermaAssistente> conferma = std::make_unique<ConfermaAssistente>();
    std::vector<Risposta> risposte;
};

TEST_F(ConfermaAssistenteTest, ReturnDoesNothingEscapeDeclinesAClickAnswers) {
    ASSERT_TRUE(mostra(tre));
    tasto(invio);
    lascia();
    EXPECT_TRUE(risposte.empty());
    EXPECT_TRUE(conferma->finestra());
    tasto(esc);
    ASSERT_TRUE(runEventsUntil([&] { return !risposte.empty(); }, 20s));
    EXPECT_EQ(risposte, std::vector<Risposta>{Risposta::no});
    EXPECT_FALSE(conferma->finestra());

    ASSERT_TRUE(mostra(tre));
    const auto primo = nodo("Permetti", AccessibleNode::pushButton);
    ASSERT_TRUE(primo);
    clicca(*primo);
    ASSERT_TRUE(runEventsUntil([&] { return risposte.size() == 2; }, 20s));
    EXPECT_EQ(risposte.back(), Risposta::ora);
}

TEST_F(ConfermaAssistenteTest, WithTwoButtonsEscapeAnswersTheSecond) {
    ASSERT_TRUE(mostra({{"Invia", Risposta::ora}, {"Annulla", Risposta::no}}));
    tasto(esc);
    ASSERT_TRUE(runEventsUntil([&] { return !risposte.empty(); }, 20s));
    EXPECT_EQ(risposte, std::vector<Risposta>{Risposta::no});
    ASSERT_TRUE(mostra({{"Sì", Risposta::sempre}, {"Va bene", Risposta::ora}}));
    tasto(esc);
    ASSERT_TRUE(runEventsUntil([&] { return risposte.size() == 2; }, 20s));
    EXPECT_EQ(risposte.back(), Risposta::ora);
}

TEST_F(ConfermaAssistenteTest, TheWindowManagersCloseAnswersAsTheLastButtonOnce) {
    QDialog* finestra = mostra(tre);
    ASSERT_TRUE(finestra);
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t radice = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t evento{};
    evento.response_type = XCB_CLIENT_MESSAGE;
    evento.format = 32;
    evento.window = static_cast<xcb_window_t>(finestra->winId());
    evento.type = atomo(c, "_NET_CLOSE_WINDOW");
    evento.data.data32[0] = XCB_CURRENT_TIME;
    evento.data.data32[1] = 2; // from a pager, as a user's own request
    for (int volte = 0; volte < 2; ++volte)
        xcb_send_event(c, 0, radice, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&evento));
    xcb_flush(c);
    ASSERT_TRUE(runEventsUntil([&] { return !risposte.empty(); }, 20s));
    lascia();
    xcb_disconnect(c);
    EXPECT_EQ(risposte, std::vector<Risposta>{Risposta::no});
}

TEST_F(ConfermaAssistenteTest, TheTimeOutAnswersNoneOnceAndTakesTheWindowAway) {
    QPointer<QDialog> finestra = mostra(tre, 300ms);
    ASSERT_TRUE(finestra);
    ASSERT_TRUE(runEventsUntil([&] { return !risposte.empty(); }, 20s));
    EXPECT_TRUE(runEventsUntil([&] { return !finestra || !finestra->isVisible(); }, 20s));
    lascia();
    EXPECT_EQ(risposte, std::vector<Risposta>{Risposta::nessuna});
    EXPECT_FALSE(conferma->finestra());
}

TEST_F(ConfermaAssistenteTest, AClickRacingTheTimerCompletesOnce) {
    ASSERT_TRUE(mostra(tre, 200ms));
    // Both due on the same turn of the loop.
    QTimer::singleShot(200ms, conferma.get(), [this] { conferma->premuto(0); });
    ASSERT_TRUE(runEventsUntil([&] { return !risposte.empty(); }, 20s));
    lascia();
    EXPECT_EQ(risposte.size(), 1u);
}

TEST_F(ConfermaAssistenteTest, ClosingWhileIdleDoesNothingAndASecondQuestionEndsTheFirst) {
    conferma->chiudi(Risposta::no);
    EXPECT_TRUE(risposte.empty());
    ASSERT_TRUE(mostra(tre));
    ASSERT_TRUE(mostra({{"Invia", Risposta::ora}, {"Annulla", Risposta::no}}));
    EXPECT_EQ(risposte, std::vector<Risposta>{Risposta::nessuna});
    conferma->chiudi(Risposta::no);
    conferma->chiudi(Risposta::ora);
    EXPECT_EQ(risposte, (std::vector<Risposta>{Risposta::nessuna, Risposta::no}));
    // A tag outside the buttons declines.
    ASSERT_TRUE(mostra(tre));
    conferma->premuto(7);
    EXPECT_EQ(risposte.back(), Risposta::no);
}

TEST_F(ConfermaAssistenteTest, StandsAboveOnEveryDesktopAndShowsTextAsWritten) {
    QDialog* finestra = mostra(tre, 120s, "<b>x</b>");
    ASSERT_TRUE(finestra);
    std::string uscita;
    ASSERT_EQ(runChild({"xprop", "-display", display, "-id", std::to_string(finestra->winId()), "_NET_WM_STATE",
                        "_NET_WM_DESKTOP"},
                       &uscita),
              0);
    EXPECT_NE(uscita.find("_NET_WM_STATE_ABOVE"), std::string::npos) << uscita;
    // Openbox keeps a sticky window on every desktop and says so there, not
    // among the states it writes back.
    EXPECT_NE(uscita.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295"), std::string::npos) << uscita;
    EXPECT_TRUE(nodo("<b>x</b>", AccessibleNode::label)) << "the body shows its tags as text";
    for (const auto& nome : {"Permetti", "Permetti sempre", "Non permettere"})
        EXPECT_TRUE(nodo(nome, AccessibleNode::pushButton)) << nome;
}

} // namespace
} // namespace orvanto
