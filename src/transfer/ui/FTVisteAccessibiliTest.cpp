// The file-transfer views read as assistive technology reads them: over the
// accessibility bus, from Qt's bridge, on a real X server.

#include "support/AccessibilityBusEnvironment.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/XvfbApplication.hpp"
#include "support/TemporaryFolder.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/FTDropBoxView.hpp"
#include "transfer/ui/FTProgressStrip.hpp"
#include "transfer/ui/FTReceivedLogView.hpp"
#include "transfer/ui/FTSceltaRapida.hpp"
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

// Read as the bus reads it: the window's nodes once all of `wanted` are
// among them, or what was there after 30 s.
std::vector<AccessibleNode> leggi(const AccessibilityBus& accessibile, const std::string& titolo,
                                  const std::vector<std::string>& wanted) {
    // On a thread of its own, since the bridge answers on this one.
    auto read = std::async(std::launch::async, [&] {
        AccessibilityReader reader(accessibile.sessionBus());
        std::vector<AccessibleNode> seen;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            const auto windows = reader.windows(titolo);
            seen = windows.empty() ? std::vector<AccessibleNode>{} : windows.front();
            const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
                return std::any_of(seen.begin(), seen.end(), [&](const AccessibleNode& n) { return n.name == name; });
            });
            if (all) break;
            std::this_thread::sleep_for(100ms);
        }
        return seen;
    });
    if (!runEventsUntil([&] { return read.wait_for(0s) == std::future_status::ready; }, 60s)) return {};
    return read.get();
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
    const std::vector<AccessibleNode> nodes = leggi(accessibile, "Viste del trasferimento", wanted);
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

TEST(FTVisteAccessibili, TheQuickPickerReadsItsPeersTheCurrentTargetAndEveryControlByName) {
    const AccessibilityBus& accessibile = busAccessibile();
    if (!accessibile.running()) GTEST_SKIP() << "no accessibility bus: " << accessibile.failure();
    auto& application = XvfbApplication<QApplication>::shared();
    if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();

    TemporaryFolder casa;
    MotoreTrasferimento::Ambiente ambiente;
    ambiente.casa = casa.path();
    auto motore = TestMotoreTrasferimento::crea(std::move(ambiente));
    motore->accesoFinto = true;
    MacTrovato studio;
    studio.nome = studio.servizio = "Studio";
    MacTrovato cucina;
    cucina.nome = cucina.servizio = "Cucina";
    motore->dispositiviFinti = {{studio, cucina}, "Cucina", true};
    FTSceltaRapida::fonte() = FonteSceltaFile::di(*motore);
    FTSceltaRapida::mostra();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FTSceltaRapida::attuale()->pannello()));

    const std::string attuale = testoVisteFT("ft.rapida.attuale").toStdString();
    const std::string cucinaAttuale = "Cucina, " + attuale;
    const std::vector<AccessibleNode> nodes = leggi(accessibile, testoVisteFT("ft.rapida.titolo").toStdString(),
                                                    {"Studio", cucinaAttuale,
                                                     testoVisteFT("ft.rapida.seleziona").toStdString()});
    for (const std::string& name : {std::string("Studio"), cucinaAttuale})
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const AccessibleNode& n) {
            return n.name == name && n.showing();
        })) << name;
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                            [&](const AccessibleNode& n) { return n.name.find(attuale) != std::string::npos; }),
              1)
        << "the check mark reads on the current target only";
    for (const AccessibleNode& n : nodes)
        if (n.control() && n.showing()) EXPECT_FALSE(n.name.empty()) << "a control of role " << n.role;
    FTSceltaRapida::attuale()->chiudi();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace orvanto
