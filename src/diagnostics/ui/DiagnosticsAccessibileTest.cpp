// The diagnostics panel and the feedback page as a user of assistive
// technology meets them: on Xvfb with openbox, read over the accessibility
// bus from Qt's bridge, buttons pressed by XTest at the middle they report.
#include "diagnostics/DiagnosticsLogger.hpp"
#include "diagnostics/ui/DiagnosticsWindow.hpp"
#include "diagnostics/ui/SezioneFeedback.hpp"

#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/ScreenReader.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Up before the application starts: Qt's bridge reads the buses once.
const AccessibilityBus& busAccessibile() {
    static auto* made = static_cast<AccessibilityBusEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new AccessibilityBusEnvironment));
    return made->bus();
}

class DiagnosticsAccessibile : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        ::setenv("XDG_STATE_HOME", stato.path().c_str(), 1);
        const AccessibilityBus& accessibile = busAccessibile();
        if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
        auto& applicazione = XvfbApplication<QApplication>::shared("1280x800x24");
        if (!applicazione.running()) GTEST_SKIP() << "no test X server: " << applicazione.failure();
        gestore = std::make_unique<TestWindowManager>(applicazione.server().name());
        if (!gestore->running()) GTEST_SKIP() << "no window manager: " << gestore->failure();
        sessionBus = accessibile.sessionBus();
        display = applicazione.server().name();
    }

    // The first showing node of the window titled `titolo` that `voluto`
    // takes; every control met on the way must have a name.
    static std::optional<AccessibleNode> trova(AccessibilityReader& lettore, const std::string& titolo,
                                               const std::function<bool(const AccessibleNode&)>& voluto) {
        const auto fine = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < fine) {
            for (const auto& nodi : lettore.windows(titolo))
                for (const auto& n : nodi) {
                    if (n.control() && n.showing()) EXPECT_FALSE(n.name.empty()) << "a control of role " << n.role;
                    if (n.depth > 2 && n.showing() && voluto(n)) return lettore.still(n);
                }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "not found; the tree:\n" << lettore.dump();
        return std::nullopt;
    }

    // `mano` on a thread of its own while the main thread runs the events.
    void gioca(const std::function<void(AccessibilityReader&, ScreenReader&)>& mano) {
        auto fatto = std::async(std::launch::async, [&] {
            AccessibilityReader lettore(sessionBus);
            ScreenReader schermo(display);
            if (!lettore.connected() || !schermo.connected())
                return ADD_FAILURE() << "the accessibility bus or the X server cannot be read";
            mano(lettore, schermo);
        });
        ASSERT_TRUE(runEventsUntil([&] { return fatto.wait_for(0s) == std::future_status::ready; }, 120s));
        fatto.get();
    }

    TemporaryFolder stato;
    std::unique_ptr<TestWindowManager> gestore;
    std::string sessionBus, display;
};

TEST_F(DiagnosticsAccessibile, ThePanelReadsItsStateAndItsCloseButtonHidesIt) {
    DiagnosticsLogger logger;
    MainQueue coda;
    DiagnosticsWindow finestra(logger, coda, [] { return std::chrono::system_clock::now(); });
    finestra.show();
    const std::string titolo = finestra.windowTitle().toStdString();
    gioca([&](AccessibilityReader& lettore, ScreenReader& schermo) {
        const auto nome = [](const std::string& voluto) {
            return [voluto](const AccessibleNode& n) { return n.name == voluto; };
        };
        EXPECT_TRUE(trova(lettore, titolo, nome(L10n::text("diagnostics_panel.switch_label"))));
        EXPECT_TRUE(trova(lettore, titolo, nome(L10n::text("diagnostics_panel.status.inactive_long"))));
        EXPECT_TRUE(trova(lettore, titolo, nome(L10n::text("diagnostics_panel.label.no_log"))));
        const auto chiudi = trova(lettore, titolo, [](const AccessibleNode& n) {
            return n.role == AccessibleNode::pushButton && n.name == L10n::text("common.button.close");
        });
        ASSERT_TRUE(chiudi);
        schermo.click(chiudi->centreX(), chiudi->centreY());
        const auto fine = std::chrono::steady_clock::now() + 20s;
        while (!lettore.windows(titolo).empty() && std::chrono::steady_clock::now() < fine)
            std::this_thread::sleep_for(100ms);
    });
    EXPECT_FALSE(finestra.isVisible());
}

TEST_F(DiagnosticsAccessibile, TheEmptyFormShowsItsHintAndADisabledSendButton) {
    std::unique_ptr<QWidget> pagina(sezioneFeedback());
    const std::string titolo = "Feedback";
    pagina->setWindowTitle(QString::fromStdString(titolo));
    pagina->resize(620, 760);
    pagina->show();
    gioca([&](AccessibilityReader& lettore, ScreenReader&) {
        EXPECT_TRUE(trova(lettore, titolo, [](const AccessibleNode& n) {
            return n.role == AccessibleNode::label && n.name == L10n::text("guide.feedback.suggerimento.idea");
        }));
        const auto invia = trova(lettore, titolo, [](const AccessibleNode& n) {
            return n.role == AccessibleNode::pushButton && n.name == L10n::text("guide.feedback.invia");
        });
        ASSERT_TRUE(invia);
        EXPECT_FALSE(invia->enabled());
        EXPECT_TRUE(trova(lettore, titolo, [](const AccessibleNode& n) {
            return n.role == AccessibleNode::pushButton && n.name == L10n::text("guide.feedback.fondatore.azione") &&
                   n.enabled();
        }));
    });
}

} // namespace
} // namespace orvanto
