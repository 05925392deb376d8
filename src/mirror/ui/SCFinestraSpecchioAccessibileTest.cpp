#include "foundation/L10n.hpp"
#include "mirror/ui/SCFinestraSpecchio.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/XvfbApplication.hpp"

#include <QApplication>
#include <future>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Up as the process loads, before any application: Qt's bridge joins the bus it finds at its start.
const bool busAccessibile = (AccessibilityBusEnvironment::shared(), true);

// A screen reader's view of a waiting mirror: the close disc and the
// message, by name, as the bus gives them.
TEST(SCFinestraSpecchioAccessibile, DiscAndMessageAreReadOnTheAccessibilityBus) {
    isolateSettings();
    auto& accessibile = AccessibilityBusEnvironment::shared();
    if (!accessibile.bus->running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.bus->failure();
    auto& application = XvfbApplication<QApplication>::shared("1920x1080x24");
    if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
    MainQueue& coda = MainQueue::shared();
    SCFinestraSpecchio::cattura = [](const std::string&) { return std::optional<DispositivoCattura>(); };
    auto f = SCFinestraSpecchio::crea({"letto-1", "iPhone letto"}, coda);
    f->mostra(0);
    f->dispositivoSparito();

    // Read from another thread: the bridge answers on this one's event loop.
    const std::string sessione = accessibile.bus->sessionBus();
    auto lettura = std::async(std::launch::async, [sessione] {
        AccessibilityReader reader(sessione);
        std::pair<std::optional<AccessibleNode>, std::optional<AccessibleNode>> trovati;
        if (!reader.connected()) return trovati;
        trovati.first = reader.waitFor(L10n::text("sc.riga.ferma.specchio"), AccessibleNode::pushButton, 30s);
        trovati.second = reader.waitFor(L10n::text("sc.specchio.attesa"), AccessibleNode::label, 30s);
        return trovati;
    });
    ASSERT_TRUE(
        runEventsUntil([&] { return lettura.wait_for(0s) == std::future_status::ready; }, 70s, &coda));
    const auto [disco, testo] = lettura.get();
    ASSERT_TRUE(disco) << "the close disc is not on the bus";
    EXPECT_TRUE(disco->showing());
    EXPECT_EQ(disco->extents.width, 28);
    EXPECT_TRUE(testo) << "the waiting text is not on the bus";
    f->chiudi();
    SCFinestraSpecchio::cattura = {};
}

} // namespace
} // namespace orvanto
