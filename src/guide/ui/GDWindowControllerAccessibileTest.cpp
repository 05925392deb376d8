// The guide window as a user of assistive technology meets it: on Xvfb with
// openbox, read over the accessibility bus from Qt's bridge, its controls
// pressed by XTest at the middle they report.
#include "guide/ui/GDWindowController.hpp"

#include "foundation/L10n.hpp"
#include "guide/ui/GDGuidaDiProva.hpp"
#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <set>
#include <string>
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

TEST(GDWindowControllerAccessibile, ASectionItsSearchAndItsButtonsAsAUserMeetsThem) {
    isolateSettings();
    const AccessibilityBus& accessibile = busAccessibile();
    if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
    auto& applicazione = XvfbApplication<QApplication>::shared("1280x800x24");
    if (!applicazione.running()) GTEST_SKIP() << "no test X server: " << applicazione.failure();
    TestWindowManager gestore(applicazione.server().name());
    if (!gestore.running()) GTEST_SKIP() << "no window manager: " << gestore.failure();
    usaGuidaDiProva();
    std::vector<std::string> chiamate;
    std::atomic<std::size_t> quanteChiamate = 0;
    GDCollegamenti::diagnostica = [&] {
        chiamate.push_back("diagnostica");
        ++quanteChiamate;
    };
    GDCollegamenti::assistenti = [&] {
        chiamate.push_back("assistenti");
        ++quanteChiamate;
    };

    GDWindowController guida(GDSection::fileTransfer, std::string(GDSectionAnchors::iosFilesAnchor));
    guida.showWindow();
    const std::string titolo = L10n::text("mainmenu.tutorial");
    const std::string argomento = "File con iPhone e iPad";
    std::atomic<bool> cerca = false, apriAssistenti = false;

    auto mano = std::async(std::launch::async, [&] {
        AccessibilityReader lettore(accessibile.sessionBus());
        ScreenReader schermo(applicazione.server().name());
        if (!lettore.connected() || !schermo.connected())
            return ADD_FAILURE() << "the accessibility bus or the X server cannot be read";
        std::set<std::string> senzaNome;
        // The showing node of the guide's window that `voluto` takes, once
        // there is one; every control met on the way must have a name.
        const auto trova = [&](const std::function<bool(const AccessibleNode&)>& voluto,
                               PixelRect* finestra = nullptr) -> std::optional<AccessibleNode> {
            const auto fine = std::chrono::steady_clock::now() + 30s;
            while (std::chrono::steady_clock::now() < fine) {
                for (const auto& nodi : lettore.windows(titolo))
                    for (const auto& n : nodi) {
                        if (n.control() && n.showing() && n.name.empty() && senzaNome.insert(n.path).second)
                            ADD_FAILURE() << "a control of role " << n.role << " without a name";
                        if (n.depth > 2 && n.showing() && voluto(n)) {
                            if (finestra) *finestra = nodi.front().extents;
                            return n;
                        }
                    }
                std::this_thread::sleep_for(100ms);
            }
            ADD_FAILURE() << "not found in the guide; the tree:\n" << lettore.dump();
            return std::nullopt;
        };
        const auto clicca = [&](const std::optional<AccessibleNode>& nodo) {
            if (!nodo) return;
            const AccessibleNode fermo = lettore.still(*nodo);
            schermo.click(fermo.centreX(), fermo.centreY());
        };
        const auto chiamato = [&](std::size_t quante) {
            const auto fine = std::chrono::steady_clock::now() + 20s;
            while (quanteChiamate < quante && std::chrono::steady_clock::now() < fine)
                std::this_thread::sleep_for(100ms);
        };

        // The page opens scrolled to its topic, texts as they were written.
        PixelRect finestra;
        const auto intestazione = trova(
            [&](const AccessibleNode& n) { return n.role == AccessibleNode::label && n.name == argomento; },
            &finestra);
        ASSERT_TRUE(intestazione);
        EXPECT_TRUE(contiene(finestra, lettore.still(*intestazione).extents)) << "the topic is in view";
        EXPECT_TRUE(trova([](const AccessibleNode& n) { return n.role == AccessibleNode::label && n.name == "<b>x</b>"; }));

        clicca(trova([](const AccessibleNode& n) {
            return n.role == AccessibleNode::pushButton && n.name == L10n::text("guide.window.diagnostics");
        }));
        chiamato(1);

        // A search, then its one result clicked.
        cerca = true;
        const std::string risultato =
            L10n::format("guide.window.result", {argomento, L10n::text(gdSectionTitleKey(GDSection::fileTransfer))});
        clicca(trova([&](const AccessibleNode& n) { return n.role == AccessibleNode::listItem && n.name == risultato; }));
        const auto riaperta = trova([&](const AccessibleNode& n) {
            return n.role == AccessibleNode::label && n.name == argomento && contiene(finestra, n.extents);
        });
        EXPECT_TRUE(riaperta) << "the result opens its topic in view";

        apriAssistenti = true;
        clicca(trova([](const AccessibleNode& n) {
            return n.role == AccessibleNode::pushButton && n.name == L10n::text("guide.window.assistants");
        }));
        chiamato(2);
    });
    bool cercato = false, assistenti = false;
    ASSERT_TRUE(runEventsUntil(
        [&] {
            // What the hand asks of the window that XTest cannot type.
            if (cerca && !std::exchange(cercato, true)) {
                guida.showSection(GDSection::control, std::nullopt);
                guida.window().findChild<QLineEdit*>()->setText(QStringLiteral("iphone"));
            }
            if (apriAssistenti && !std::exchange(assistenti, true)) guida.showSection(GDSection::assistants, std::nullopt);
            return mano.wait_for(0s) == std::future_status::ready;
        },
        180s));
    mano.get();
    EXPECT_EQ(chiamate, (std::vector<std::string>{"diagnostica", "assistenti"}));
    GDCollegamenti::diagnostica = nullptr;
    GDCollegamenti::assistenti = nullptr;
}

} // namespace
} // namespace orvanto
