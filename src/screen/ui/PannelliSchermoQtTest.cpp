#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/xsettings/GestoreXSettingsProva.hpp"
#include "platform/xsettings/XSettings.hpp"
#include "screen/MovimentoRidotto.hpp"
#include "screen/PannelliSchermo.hpp"
#include "screen/ui/ClienteX.hpp"
#include "screen/ui/VistaAvvisoQt.hpp"
#include "screen/ui/VistaBarraQt.hpp"
#include "support/EventLoopWait.hpp"
#include "support/FocusProbe.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t invio = 36, tab = 23, spazio = 65;

class PannelliSulDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        static TestWindowManager* unico = new TestWindowManager(display);
        manager = unico;
        if (!manager->running()) GTEST_SKIP() << "no window manager: " << manager->failure();
        // An openbox still starting lets early map requests go: the suite
        // starts once it has framed a window.
        static const bool pronto = [&] {
            TestClientWindow prova(display, 600, 600);
            return runEventsUntil([&] { return prova.framed(); }, 20s);
        }();
        if (!pronto) GTEST_SKIP() << "the window manager frames no window";
        x = std::make_unique<ClienteX>(display);
        mani = std::make_unique<TestInputClient>(display);
        osservatore = xcb_connect(display.c_str(), nullptr);
        PannelliSchermo::ripristina();
        PannelliSchermo::coda = &coda;
        PannelliSchermo::creaVistaBarra = [this] {
            auto vista = std::make_unique<VistaBarraQt>([] { return std::vector<DisplayInfo>{}; });
            finestraBarra = vista->finestra();
            return vista;
        };
        PannelliSchermo::creaVistaAvviso = [this] {
            auto vista = std::make_unique<VistaAvvisoQt>();
            finestraAvviso = vista->finestra();
            return vista;
        };
    }
    void TearDown() override {
        PannelliSchermo::chiudiTutto();
        PannelliSchermo::barra.reset();
        PannelliSchermo::avviso.reset();
        PannelliSchermo::creaVistaBarra = nullptr;
        PannelliSchermo::creaVistaAvviso = nullptr;
        PannelliSchermo::coda = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (osservatore) xcb_disconnect(osservatore);
    }

    bool until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        return runEventsUntil(
            [&] {
                coda.drain();
                return done();
            },
            limit);
    }
    // Mapped on the server, as another client sees it.
    bool mappata(std::uint32_t finestra) {
        auto* risposta = xcb_get_window_attributes_reply(osservatore, xcb_get_window_attributes(osservatore, finestra),
                                                         nullptr);
        const bool vista = risposta && risposta->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(risposta);
        return vista;
    }
    bool mostrata(QWidget* finestra) {
        return finestra && until([&] { return finestra->isVisible() && mappata(id(finestra)); });
    }
    void premi(std::uint8_t tasto) {
        mani->key(tasto, true);
        mani->key(tasto, false);
    }
    std::uint32_t id(QWidget* finestra) { return static_cast<std::uint32_t>(finestra->winId()); }
    // Why the window manager withholds the focus from a window whose
    // application asks for it, once per run; empty when it gives it.
    const std::string& focusTrattenuto() {
        static const std::string perche = focusFromAnotherClientWithheld(display);
        return perche;
    }
    // Another client's window, given the focus as the user picks it.
    std::unique_ptr<TestClientWindow> altraConFocus() {
        auto altra = std::make_unique<TestClientWindow>(display, 40, 400);
        if (!until([&] { return altra->framed(); }) || !altra->activate(2) ||
            !until([&] { return x->focus() == altra->id(); }))
            return nullptr;
        return altra;
    }

    MainQueue coda;
    std::string display;
    TestWindowManager* manager = nullptr;
    std::unique_ptr<ClienteX> x;
    std::unique_ptr<TestInputClient> mani;
    xcb_connection_t* osservatore = nullptr;
    QPointer<QWidget> finestraBarra, finestraAvviso;
    int annullati = 0, confermati = 0, chiusi = 0;
};

TEST_F(PannelliSulDesktop, TheBarFloatsOnEveryDesktopOutOfTheTaskBar) {
    auto barra = PannelliSchermo::barraPer("Studio");
    barra->mostraCollegamento("Collegamento");
    barra->riporta();
    ASSERT_TRUE(mostrata(finestraBarra));
    const auto stato = x->cardinals(id(finestraBarra), "_NET_WM_STATE", XCB_ATOM_ATOM);
    for (const char* atteso : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(stato.begin(), stato.end(), x->atom(atteso)), stato.end()) << atteso;
    EXPECT_EQ(x->cardinals(id(finestraBarra), "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL),
              std::vector<std::uint32_t>{0xFFFFFFFFu});
    EXPECT_TRUE(until([&] { return finestraBarra->geometry() == QRect(430, 16, 420, 56); }))
        << "centred 16 px below the top";
    for (auto* controllo : finestraBarra->findChildren<QAbstractButton*>())
        EXPECT_FALSE(controllo->accessibleName().isEmpty());
}

TEST_F(PannelliSulDesktop, AScreenReaderTellsTheBarFromTheStartWindowByName) {
    // The start window bears the application's name, as the application sets it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanto"));
    auto barra = PannelliSchermo::barraPer("Studio");
    barra->mostraCollegamento("Collegamento");
    barra->riporta();
    ASSERT_TRUE(mostrata(finestraBarra));
    auto* letta = QAccessible::queryAccessibleInterface(finestraBarra);
    ASSERT_NE(letta, nullptr);
    EXPECT_EQ(letta->text(QAccessible::Name).toStdString(), L10n::text("sc.barra.nome"));
    EXPECT_NE(letta->text(QAccessible::Name), QGuiApplication::applicationDisplayName());
}

TEST_F(PannelliSulDesktop, AnotherClientsFocusedWindowKeepsTheFocus) {
    const auto altra = altraConFocus();
    ASSERT_TRUE(altra) << "another client's window never had the focus";
    const std::uint32_t prima = altra->id();
    auto barra = PannelliSchermo::barraPer("Studio");
    barra->riporta();
    barra->mostraCollegamento("Collegamento");
    ASSERT_TRUE(mostrata(finestraBarra));
    barra->mostraCollegamento("Cattura", 0.4);
    // A later state's redraw on the same bar marks that the show is done.
    ASSERT_TRUE(until([&] { return finestraBarra->isVisible(); }));
    EXPECT_EQ(x->focus(), prima);
    EXPECT_NE(x->focus(), id(finestraBarra));
}

TEST_F(PannelliSulDesktop, TheCountdownTakesTheFocusAndReturnConfirmsOnce) {
    if (!focusTrattenuto().empty()) GTEST_SKIP() << focusTrattenuto();
    const auto altra = altraConFocus();
    ASSERT_TRUE(altra) << "another client's window never had the focus";
    PannelliSchermo::mostraArrivo("Studio", 5, [&] { ++annullati; }, [&] { ++confermati; });
    ASSERT_TRUE(mostrata(finestraBarra));
    ASSERT_TRUE(until([&] { return x->focus() == id(finestraBarra); })) << "the bar took no focus";
    premi(invio);
    ASSERT_TRUE(until([&] { return confermati == 1; }));
    premi(invio);
    EXPECT_TRUE(until([&] { return PannelliSchermo::barra->stato() == BarraCollegamento::Stato::collegamento; }));
    EXPECT_EQ(confermati, 1);
    EXPECT_EQ(annullati, 0);
}

TEST_F(PannelliSulDesktop, TheNoticeTakesTheFocusReturnCancelsTabSpaceCloses) {
    if (!focusTrattenuto().empty()) GTEST_SKIP() << focusTrattenuto();
    const auto altra = altraConFocus();
    ASSERT_TRUE(altra) << "another client's window never had the focus";
    PannelliSchermo::mostraConnessioneInCorso("Studio", std::nullopt, 14, [&] { ++annullati; }, [&] { ++chiusi; });
    ASSERT_TRUE(mostrata(finestraAvviso));
    ASSERT_TRUE(until([&] { return x->focus() == id(finestraAvviso); })) << "the notice took no focus";
    for (auto* controllo : finestraAvviso->findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(controllo) || qobject_cast<QProgressBar*>(controllo)) {
            EXPECT_FALSE(controllo->accessibleName().isEmpty());
        }
    premi(invio);
    ASSERT_TRUE(until([&] { return annullati == 1; }));
    EXPECT_FALSE(finestraAvviso && finestraAvviso->isVisible());

    ASSERT_TRUE(altra->activate(2));
    ASSERT_TRUE(until([&] { return x->focus() == altra->id(); }));
    PannelliSchermo::mostraConnessioneInCorso("Studio", std::nullopt, 14, [&] { ++annullati; }, [&] { ++chiusi; });
    ASSERT_TRUE(mostrata(finestraAvviso));
    ASSERT_TRUE(until([&] { return x->focus() == id(finestraAvviso); })) << "the notice shown again took no focus";
    premi(tab);
    premi(spazio);
    ASSERT_TRUE(until([&] { return chiusi == 1; }));
    EXPECT_EQ(annullati, 1);
}

TEST_F(PannelliSulDesktop, ABarShownAgainWithinItsFadeEndsShownAndOpaque) {
    MovimentoRidotto::chiesto = [] { return false; };
    struct Caso {
        const char* come;
        std::function<void(BarraCollegamento&)> mostra;
    };
    const Caso casi[] = {
        {"shown again", [](BarraCollegamento& b) { b.riporta(); }},
        {"a new state",
         [](BarraCollegamento& b) {
             b.mostraErrore("Non riuscito", std::nullopt, std::nullopt, std::nullopt, {});
         }},
    };
    auto barra = PannelliSchermo::barraPer("Studio");
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.come);
        barra->mostraCollegamento("Collegamento");
        barra->riporta();
        ASSERT_TRUE(mostrata(finestraBarra));
        barra->chiudi(true);
        ASSERT_TRUE(until([&] { return finestraBarra->windowOpacity() < 1.0; })) << "no fade began";
        c.mostra(*barra);
        // Past the fade's 0.4 s and the order-out 0.6 s after its start.
        const auto oltre = std::chrono::steady_clock::now() + 800ms;
        (void)until([&] {
            return finestraBarra->windowOpacity() < 1.0 || !finestraBarra->isVisible() ||
                   std::chrono::steady_clock::now() >= oltre;
        });
        EXPECT_TRUE(finestraBarra->isVisible());
        EXPECT_TRUE(mappata(id(finestraBarra)));
        EXPECT_DOUBLE_EQ(finestraBarra->windowOpacity(), 1.0);
    }
}

// Screen readers read an announcement as the panel's description.
TEST_F(PannelliSulDesktop, AnAnnouncementBecomesThePanelsDescription) {
    auto barra = PannelliSchermo::barraPer("Studio");
    barra->riporta();
    ASSERT_TRUE(mostrata(finestraBarra));
    barra->mostraCollegamento("Collegamento");
    EXPECT_EQ(finestraBarra->accessibleDescription(), QStringLiteral("Studio. Collegamento"));
    barra->mostraCollegamento("Cattura");
    EXPECT_EQ(finestraBarra->accessibleDescription(), QStringLiteral("Cattura"));
}

TEST_F(PannelliSulDesktop, TheDesktopsReducedMotionMakesTheLineJumpAndTheBarCloseUnfaded) {
    GestoreXSettingsProva gestore(display);
    gestore.pubblica({{"Gtk/EnableAnimations", 0}});
    XSettings desktop(display);
    MovimentoRidotto::chiesto = [&] { return desktop.movimentoRidotto(); };
    auto barra = PannelliSchermo::barraPer("Studio");
    barra->mostraCollegamento("Collegamento");
    barra->riporta();
    ASSERT_TRUE(mostrata(finestraBarra));
    barra->aggiornaCollegamento(std::nullopt, 0.6);
    EXPECT_FALSE(barra->linea().inMovimento());
    EXPECT_DOUBLE_EQ(barra->linea().frazione(), 0.6);
    barra->chiudi(true);
    EXPECT_FALSE(finestraBarra->isVisible()) << "closed at once, without a fade";

    gestore.pubblica({{"Gtk/EnableAnimations", 1}});
    barra->mostraCollegamento("Collegamento");
    barra->riporta();
    barra->aggiornaCollegamento(std::nullopt, 0.9);
    EXPECT_TRUE(barra->linea().inMovimento()) << "the desktop's change counts from the next glide";
    MovimentoRidotto::chiesto = [] { return false; };
}

} // namespace
} // namespace orvanto
