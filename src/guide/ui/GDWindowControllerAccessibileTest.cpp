// The guide window as a user of assistive technology meets it: on Xvfb with
// openbox, read over the accessibility bus from Qt's bridge, its controls
// pressed by XTest at the middle they report.
#include "guide/ui/GDWindowController.hpp"

#include "foundation/L10n.hpp"
#include "guide/GDAvvioDiProva.hpp"
#include "guide/ui/GDGuidaDiProva.hpp"
#include "platform/defaults/Defaults.hpp"
#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Up before the application starts: Qt's bridge reads the buses once.
const AccessibilityBus& busAccessibile() {
    static auto* made = static_cast<AccessibilityBusEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new AccessibilityBusEnvironment));
    return made->bus();
}

// Whether `dentro` holds `nodo` whole.
bool contiene(const PixelRect& dentro, const PixelRect& nodo) {
    return nodo.width > 0 && nodo.x >= dentro.x && nodo.y >= dentro.y &&
           nodo.x + nodo.width <= dentro.x + dentro.width && nodo.y + nodo.height <= dentro.y + dentro.height;
}

std::function<bool(const AccessibleNode&)> con(std::uint32_t ruolo, const std::string& nome) {
    return [=](const AccessibleNode& n) { return n.role == ruolo && n.name == nome; };
}

// What a hand and a screen reader do, on a thread of their own: the bridge
// answers on the main one.
class Mano {
  public:
    Mano(const std::string& sessionBus, const std::string& display) : lettore_(sessionBus), schermo_(display) {}

    bool pronta() const { return lettore_.connected() && schermo_.connected(); }

    // The showing node of the guide's window that `voluto` takes, once there
    // is one, with the window's extents; every control met on the way must
    // have a name.
    std::optional<AccessibleNode> trova(const std::function<bool(const AccessibleNode&)>& voluto,
                                        PixelRect* finestra = nullptr) {
        const auto fine = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < fine) {
            for (const auto& nodi : lettore_.windows(titolo()))
                for (const auto& n : nodi) {
                    if (n.control() && n.showing() && n.name.empty() && senzaNome_.insert(n.path).second)
                        ADD_FAILURE() << "a control of role " << n.role << " without a name";
                    if (n.depth > 2 && n.showing() && voluto(n)) {
                        if (finestra) *finestra = nodi.front().extents;
                        return lettore_.still(n);
                    }
                }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "not found in the guide; the tree:\n" << lettore_.dump();
        return std::nullopt;
    }
    void clicca(const std::optional<AccessibleNode>& nodo) {
        if (nodo) schermo_.click(nodo->centreX(), nodo->centreY());
    }
    void premi(const char* chiave) { clicca(trova(con(AccessibleNode::pushButton, L10n::text(chiave)))); }
    std::size_t finestre() { return lettore_.windows(titolo()).size(); }

    static std::string titolo() { return L10n::text("mainmenu.tutorial"); }

  private:
    AccessibilityReader lettore_;
    ScreenReader schermo_;
    std::set<std::string> senzaNome_;
};

class GDWindowControllerAccessibile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (gdAvvioStampaSeFiglio()) GTEST_SKIP() << "the decision read for another process";
        isolateSettings();
        Defaults::standard().remove(GDAvvio::chiaveMostrata);
        Defaults::standard().remove(GDAvvio::chiavePasso);
        const AccessibilityBus& accessibile = busAccessibile();
        if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
        auto& applicazione = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!applicazione.running()) GTEST_SKIP() << "no test X server: " << applicazione.failure();
        gestore = std::make_unique<TestWindowManager>(applicazione.server().name());
        if (!gestore->running()) GTEST_SKIP() << "no window manager: " << gestore->failure();
        sessionBus = accessibile.sessionBus();
        display = applicazione.server().name();
        usaGuidaDiProva();
        GDCollegamenti::diagnostica = [this] { registra("diagnostica"); };
        GDCollegamenti::assistenti = [this] { registra("assistenti"); };
    }
    void TearDown() override {
        GDCollegamenti::diagnostica = nullptr;
        GDCollegamenti::assistenti = nullptr;
        GDSearchIndex::impostaVoci({});
    }

    // `copione` played by a hand while the main thread runs the events and,
    // each time the hand asks, `passo` with the number of the ask.
    void gioca(const std::function<void(Mano&, const std::function<void()>& chiedi)>& copione,
               const std::function<void(int)>& passo = {}) {
        std::atomic<int> chiesti = 0;
        int fatti = 0;
        auto mano = std::async(std::launch::async, [&] {
            Mano m(sessionBus, display);
            if (!m.pronta()) return ADD_FAILURE() << "the accessibility bus or the X server cannot be read";
            // Waits until the main thread has done what it was asked.
            copione(m, [&] {
                const int numero = ++chiesti;
                const auto fine = std::chrono::steady_clock::now() + 20s;
                while (fattiVisti < numero && std::chrono::steady_clock::now() < fine)
                    std::this_thread::sleep_for(50ms);
            });
        });
        ASSERT_TRUE(runEventsUntil(
            [&] {
                while (fatti < chiesti) {
                    if (passo) passo(++fatti);
                    else ++fatti;
                    fattiVisti = fatti;
                }
                return mano.wait_for(0s) == std::future_status::ready;
            },
            180s));
        mano.get();
    }
    // Waits on the hand's thread for the calls recorded so far to reach `quante`.
    void attendiChiamate(std::size_t quante) {
        const auto fine = std::chrono::steady_clock::now() + 20s;
        while (quanteChiamate < quante && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(100ms);
    }

    std::unique_ptr<TestWindowManager> gestore;
    std::string sessionBus, display;
    std::vector<std::string> chiamate;
    std::atomic<std::size_t> quanteChiamate = 0;
    std::atomic<int> fattiVisti = 0;

  private:
    void registra(const char* chi) {
        chiamate.push_back(chi);
        ++quanteChiamate;
    }
};

TEST_F(GDWindowControllerAccessibile, ASectionItsSearchAndItsButtonsAsAUserMeetsThem) {
    GDWindowController guida(GDSection::fileTransfer, std::string(GDSectionAnchors::iosFilesAnchor));
    guida.showWindow();
    const std::string argomento = "File con iPhone e iPad";
    gioca(
        [&](Mano& mano, const std::function<void()>& chiedi) {
            // The page opens scrolled to its topic, texts as they were written.
            PixelRect finestra;
            const auto intestazione = mano.trova(con(AccessibleNode::label, argomento), &finestra);
            ASSERT_TRUE(intestazione);
            EXPECT_TRUE(contiene(finestra, intestazione->extents)) << "the topic is in view";
            EXPECT_TRUE(mano.trova(con(AccessibleNode::label, "<b>x</b>")));

            mano.premi("guide.window.diagnostics");
            attendiChiamate(1);

            // A search typed (1), then its one result clicked.
            chiedi();
            const std::string risultato = L10n::format(
                "guide.window.result", {argomento, L10n::text(gdSectionTitleKey(GDSection::fileTransfer))});
            mano.clicca(mano.trova(con(AccessibleNode::listItem, risultato)));
            EXPECT_TRUE(mano.trova([&](const AccessibleNode& n) {
                return con(AccessibleNode::label, argomento)(n) && contiene(finestra, n.extents);
            })) << "the result opens its topic in view";

            // The assistants page (2) and its button.
            chiedi();
            mano.premi("guide.window.assistants");
            attendiChiamate(2);
        },
        [&](int passo) {
            // What the hand cannot do with XTest alone: type, open a page.
            if (passo == 1) {
                guida.showSection(GDSection::control, std::nullopt);
                guida.window().findChild<QLineEdit*>()->setText(QStringLiteral("iphone"));
            }
            if (passo == 2) guida.showSection(GDSection::assistants, std::nullopt);
        });
    EXPECT_EQ(chiamate, (std::vector<std::string>{"diagnostica", "assistenti"}));
}

TEST_F(GDWindowControllerAccessibile, TheWizardStepsItsCloseIsStoredAndASecondOpenRaisesTheSameWindow) {
    GDWindowController guida(0);
    int chiusure = 0;
    guida.onClose = [&] { ++chiusure; };
    guida.showWindow();
    const auto passo = [](int numero) {
        return con(AccessibleNode::label, L10n::format("guide.wizard.step", {std::to_string(numero), "3"}));
    };
    gioca(
        [&](Mano& mano, const std::function<void()>& chiedi) {
            ASSERT_TRUE(mano.trova(passo(1)));
            mano.premi("guide.wizard.next");
            ASSERT_TRUE(mano.trova(passo(2)));
            EXPECT_TRUE(mano.trova(con(AccessibleNode::label, "Secondo passo")));
            mano.premi("guide.wizard.next");
            ASSERT_TRUE(mano.trova(passo(3)));
            mano.premi("guide.wizard.back");
            ASSERT_TRUE(mano.trova(passo(2)));
            // Closed (1), then opened again on another section (2).
            chiedi();
            chiedi();
            EXPECT_TRUE(mano.trova(con(AccessibleNode::label, L10n::text(gdSectionTitleKey(GDSection::control)))));
            EXPECT_EQ(mano.finestre(), 1u) << "one guide window";
        },
        [&](int numero) {
            if (numero == 1) guida.close();
            if (numero != 2) return;
            EXPECT_EQ(chiusure, 1);
            EXPECT_EQ(gdAvvioInUnAltroProcesso(), "decisione passo=1 mostrata=1 giaMostrata=1")
                << "a later launch finds the step and the guide shown";
            guida.showSection(GDSection::control, std::nullopt);
            guida.showWindow();
        });
    EXPECT_EQ(chiusure, 1);
}

} // namespace
} // namespace orvanto
