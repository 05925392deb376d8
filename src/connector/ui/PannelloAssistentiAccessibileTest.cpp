// The assistants window read over the accessibility bus and used with the
// X server's own pointer and keyboard, its home and settings in a
// temporary folder.

#include "connector/ui/PannelloAssistenti.hpp"

#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/installers/CasaDiProva.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Lockdown.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/input/TestInputClient.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <future>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Key codes of the server's standard (evdev) keymap.
constexpr std::uint8_t invio = 36;
constexpr std::uint8_t esc = 9;
// The checked state, as the accessibility bus numbers it.
constexpr int statoSpuntato = 4;

class BusPannello final : public ::testing::Environment {
public:
    static BusPannello& shared() {
        static BusPannello* made = static_cast<BusPannello*>(::testing::AddGlobalTestEnvironment(new BusPannello));
        return *made;
    }
    void TearDown() override { bus.reset(); }

    std::unique_ptr<AccessibilityBus> bus = std::make_unique<AccessibilityBus>();

private:
    BusPannello() {
        if (bus->running()) bus->joinAtStart();
    }
};

std::string testo(std::string_view chiave) { return L10n::text(chiave); }

class PannelloAssistentiAccessibileTest : public CasaDiProva {
protected:
    void SetUp() override {
        // Started with the system's data folders: the bus's launcher reads its settings schemas there.
        auto& accessibile = BusPannello::shared();
        CasaDiProva::SetUp();
        std::filesystem::create_directories(casa() / "run");
        std::filesystem::permissions(casa() / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (casa() / "run").c_str(), 1);
        ::unsetenv("ORVANTO_PREFERENZE_PROVA");
        if (!accessibile.bus->running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.bus->failure();
        // The window manager's themes come from the system's data folders.
        const std::string datiDelTest = std::getenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_DATA_DIRS");
        auto& application = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        display = application.server().name();
        static TestWindowManager* unico = new TestWindowManager(display);
        if (!unico->running()) GTEST_SKIP() << "no window manager: " << unico->failure();
        ::setenv("XDG_DATA_DIRS", datiDelTest.c_str(), 1);
        ::setenv("PATH", (casa() / "bin").c_str(), 1);
        mani = std::make_unique<TestInputClient>(display);
        bus = accessibile.bus->sessionBus();
    }
    void TearDown() override {
        if (Assistenti::condiviso().acceso()) Assistenti::condiviso().acceso(false);
        CasaDiProva::TearDown();
    }

    // Read on a thread of its own, since the bridge answers on this one.
    template <typename F>
    auto leggi(F lettura) {
        auto letto = std::async(std::launch::async, [&] {
            AccessibilityReader reader(bus);
            return lettura(reader);
        });
        if (!runEventsUntil([&] { return letto.wait_for(0s) == std::future_status::ready; }, 60s))
            ADD_FAILURE() << "the accessibility bus did not answer";
        return letto.get();
    }
    // The control of that name on screen: a row's title of the same name is a label.
    std::optional<AccessibleNode> nodo(const std::string& nome) {
        return leggi([&](AccessibilityReader& r) {
            return r.waitFor(
                [&](const AccessibleNode& n) { return n.name == nome && n.control() && n.showing(); }, 30s);
        });
    }
    void clicca(const AccessibleNode& n) {
        mani->moveTo(static_cast<std::int16_t>(n.centreX()), static_cast<std::int16_t>(n.centreY()));
        mani->button(1, true);
        mani->button(1, false);
    }
    void tasto(std::uint8_t codice) {
        mani->key(codice, true);
        mani->key(codice, false);
    }
    QWidget* finestraAttiva() {
        QWidget* attiva = nullptr;
        runEventsUntil([&] { return (attiva = QApplication::activeWindow()) != nullptr; }, 20s);
        return attiva;
    }
    QMessageBox* foglio() {
        for (auto* w : QApplication::topLevelWidgets())
            for (auto* f : w->findChildren<QMessageBox*>())
                if (f->isVisible()) return f;
        return nullptr;
    }
    // Long enough for a stray key to have arrived.
    void lascia() { runEventsUntil([] { return false; }, 500ms); }

    std::string display, bus;
    std::unique_ptr<TestInputClient> mani;
};

TEST_F(PannelloAssistentiAccessibileTest, TheToolbarOffersTheFourSectionsInOrderAndTheChoiceIsKept) {
    PannelloAssistenti::mostra();
    QWidget* finestra = finestraAttiva();
    ASSERT_NE(finestra, nullptr);
    EXPECT_EQ(finestra->windowTitle().toStdString(), testo("connettore.scheda.voce"));
    EXPECT_EQ(Defaults::standard().string(PannelloAssistenti::chiaveSezione), "voce");

    std::vector<AccessibleNode> voci;
    for (const auto& sezione : PannelloAssistenti::sezioni) {
        const auto n = nodo(testo(sezione.chiaveTitolo));
        ASSERT_TRUE(n) << sezione.id;
        voci.push_back(*n);
    }
    for (std::size_t i = 1; i < voci.size(); ++i) EXPECT_GT(voci[i].extents.x, voci[i - 1].extents.x);

    clicca(voci[3]);
    ASSERT_TRUE(runEventsUntil(
        [&] { return finestra->windowTitle().toStdString() == testo("connettore.scheda.registro"); }, 20s));
    EXPECT_EQ(Defaults::standard().string(PannelloAssistenti::chiaveSezione), "registro");
    finestra->close();
    ASSERT_TRUE(runEventsUntil([&] { return !finestra->isVisible(); }, 20s));
    PannelloAssistenti::mostra();
    ASSERT_TRUE(runEventsUntil([&] { return finestra->isVisible(); }, 20s));
    EXPECT_EQ(finestra->windowTitle().toStdString(), testo("connettore.scheda.registro"));
    const auto svuota = nodo(testo("connettore.pannello.svuota"));
    ASSERT_TRUE(svuota);
    // The log's top is below the toolbar.
    EXPECT_GT(svuota->extents.y, voci[3].extents.y + voci[3].extents.height);
}

TEST_F(PannelloAssistentiAccessibileTest, TheAutomaticSheetIgnoresReturnCancelsOnEscapeAndConfirmsOnItsButton) {
    Assistenti::condiviso().acceso(true);
    Defaults::standard().set(PannelloAssistenti::chiaveSezione, std::string("permessi"));
    PannelloAssistenti::mostra();
    ASSERT_NE(finestraAttiva(), nullptr);
    auto& azioni = AzioniAssistenti::condiviso();

    auto interruttore = nodo(testo("connettore.ai.auto"));
    ASSERT_TRUE(interruttore);
    EXPECT_TRUE(interruttore->enabled());
    clicca(*interruttore);
    ASSERT_TRUE(runEventsUntil([&] { return foglio() != nullptr; }, 20s));
    ASSERT_TRUE(runEventsUntil([&] { return QApplication::activeWindow() == foglio(); }, 20s));
    tasto(invio);
    lascia();
    EXPECT_NE(foglio(), nullptr) << "Return confirms nothing";
    EXPECT_FALSE(azioni.automatico());
    tasto(esc);
    ASSERT_TRUE(runEventsUntil([&] { return foglio() == nullptr; }, 20s));
    EXPECT_FALSE(azioni.automatico());

    clicca(*interruttore);
    ASSERT_TRUE(runEventsUntil([&] { return foglio() != nullptr; }, 20s));
    const auto accendi = nodo(testo("connettore.ai.auto.avviso.si"));
    ASSERT_TRUE(accendi);
    clicca(*accendi);
    ASSERT_TRUE(runEventsUntil([&] { return azioni.automatico(); }, 20s));
    interruttore = leggi([&](AccessibilityReader& r) {
        return r.waitFor(
            [&](const AccessibleNode& n) {
                return n.name == testo("connettore.ai.auto") && n.control() && ((n.states >> statoSpuntato) & 1u);
            },
            30s);
    });
    EXPECT_TRUE(interruttore) << "the switch shows on";
}

TEST_F(PannelloAssistentiAccessibileTest, LockdownSetWhileHiddenShowsAtTheNextShowAndEndsWithoutTheUser) {
    Comandi::condiviso().comandiEsterni(true);
    PannelloAssistenti::mostra();
    QWidget* finestra = finestraAttiva();
    ASSERT_NE(finestra, nullptr);
    finestra->close();
    ASSERT_TRUE(runEventsUntil([&] { return !finestra->isVisible(); }, 20s));
    Lockdown::imposta(true);
    ASSERT_TRUE(Lockdown::attivo());
    PannelloAssistenti::mostra();
    ASSERT_TRUE(runEventsUntil([&] { return finestra->isVisible(); }, 20s));

    const auto spuntato = [](const AccessibleNode& n) { return ((n.states >> statoSpuntato) & 1u) != 0; };
    auto esterni = nodo(testo("connettore.pannello.interruttore"));
    ASSERT_TRUE(esterni);
    EXPECT_FALSE(esterni->enabled());
    EXPECT_FALSE(spuntato(*esterni));
    EXPECT_TRUE(nodo(testo("lockdown.name"))) << "its padlock shows";
    EXPECT_TRUE(leggi([&](AccessibilityReader& r) {
        return r.waitFor(
            [&](const AccessibleNode& n) {
                return n.name == testo("connettore.pannello.stato.lockdown") && n.showing();
            },
            30s);
    }));

    Lockdown::imposta(false);
    esterni = leggi([&](AccessibilityReader& r) {
        return r.waitFor(
            [&](const AccessibleNode& n) {
                return n.name == testo("connettore.pannello.interruttore") && n.control() && n.enabled() &&
                       spuntato(n);
            },
            30s);
    });
    EXPECT_TRUE(esterni) << "on again with no user action";
}

TEST_F(PannelloAssistentiAccessibileTest, EveryControlOfEverySectionHasANameOnTheBus) {
    PannelloAssistenti::mostra();
    QWidget* finestra = finestraAttiva();
    ASSERT_NE(finestra, nullptr);
    for (const auto& sezione : PannelloAssistenti::sezioni) {
        static_cast<PannelloAssistenti*>(finestra)->mostraSezione(sezione.id);
        QApplication::processEvents();
        const auto nodi = leggi([](AccessibilityReader& r) { return r.nodes(); });
        int controlli = 0;
        for (const auto& n : nodi) {
            if (!n.control() || !n.showing()) continue;
            ++controlli;
            EXPECT_FALSE(n.name.empty()) << sezione.id << ": a control of role " << n.role << " has no name";
        }
        EXPECT_GE(controlli, 5) << sezione.id << ": the toolbar's four and the section's own";
    }
}

} // namespace
} // namespace orvanto
