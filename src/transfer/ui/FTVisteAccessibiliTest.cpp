// The file-transfer views read as assistive technology reads them: over the
// accessibility bus, from Qt's bridge, on a real X server.

#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/XvfbApplication.hpp"
#include "transfer/ui/FTDropBoxView.hpp"
#include "transfer/ui/FTProgressStrip.hpp"
#include "transfer/ui/FTReceivedLogView.hpp"
#include "transfer/ui/FTStatusRowView.hpp"
#include "transfer/ui/TestoVisteFT.hpp"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Up, with settings of the test's own, before the application starts: Qt's
// bridge reads the buses once.
const AccessibilityBus& busAccessibile() {
    isolateSettings();
    static auto* made = static_cast<AccessibilityBusEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new AccessibilityBusEnvironment));
    return made->bus();
}

TEST(FTVisteAccessibili, EveryControlAndRowReadsByNameOverTheBus) {
    const AccessibilityBus& accessibile = busAccessibile();
    if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
    auto& application = XvfbApplication<QApplication>::shared();
    if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Viste del trasferimento"));
    auto* layout = new QVBoxLayout(&window);
    auto* row = new FTStatusRowView::Vista;
    auto* box = new FTDropBoxView;
    auto* strip = new FTProgressStrip;
    auto* log = new FTReceivedLogView::Vista;
    for (QWidget* w : std::initializer_list<QWidget*>{row, box, strip, log})
        layout->addWidget(w);
    row->mostra(FTStatusRowView::State::connected("Thunderbolt", "Studio", 42));
    box->setState(FTDropBoxView::Ready{"Studio"});
    strip->mostra(FTProgressStrip::Sending{0.5});
    log->mostra({FTReceivedLogView::Entry::done("foto.jpg", "1,5 MB", 112),
                 FTReceivedLogView::Entry::failed("video.mov", "Disco pieno")});
    window.resize(460, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const std::vector<std::string> wanted = {
        "Thunderbolt, Studio",
        testoVisteFT("ft.drop.ready.title").toStdString(),
        testoVisteFT("ft.progress.stop").toStdString(),
        "foto.jpg, " + testoVisteFT("ft.log.meta.done", {"1,5 MB", "112"}).toStdString(),
        "video.mov — Disco pieno",
    };
    // Read on a thread of its own, since the bridge answers on this one.
    auto read = std::async(std::launch::async, [&] {
        AccessibilityReader reader(accessibile.sessionBus());
        std::vector<AccessibleNode> seen;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            const auto windows = reader.windows("Viste del trasferimento");
            seen = windows.empty() ? std::vector<AccessibleNode>{} : windows.front();
            const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
                return std::any_of(seen.begin(), seen.end(),
                                   [&](const AccessibleNode& n) { return n.name == name; });
            });
            if (all) break;
            std::this_thread::sleep_for(100ms);
        }
        return seen;
    });
    ASSERT_TRUE(runEventsUntil([&] { return read.wait_for(0s) == std::future_status::ready; }, 60s));
    const std::vector<AccessibleNode> nodes = read.get();
    for (const std::string& name : wanted)
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& n) {
            return n.name == name;
        })) << name;
    const auto stop = std::find_if(nodes.begin(), nodes.end(), [](const AccessibleNode& n) {
        return n.role == AccessibleNode::pushButton && n.showing();
    });
    ASSERT_NE(stop, nodes.end());
    EXPECT_EQ(stop->name, testoVisteFT("ft.progress.stop").toStdString());
    for (const AccessibleNode& n : nodes)
        if (n.control() && n.showing()) EXPECT_FALSE(n.name.empty()) << "a control of role " << n.role;
}

} // namespace
} // namespace orvanto
