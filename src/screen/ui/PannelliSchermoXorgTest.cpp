#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"
#include "screen/BarraCollegamento.hpp"
#include "screen/ui/VistaBarraQt.hpp"
#include "support/EventLoopWait.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Two monitors on the dummy driver: DUMMY0 1024×768 and, right of it,
// DUMMY1 640×480. A bar that keeps off DUMMY0 sits on DUMMY1.
TEST(BarraSuXorg, KeepsOffTheExcludedMonitor) {
    TestXServer server(TestXServer::Kind::dummy);
    if (!server.running()) GTEST_SKIP() << server.failure();
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"));
    const auto displays = Displays::x11(server.name());
    const auto uscite = displays->list();
    ASSERT_EQ(uscite.size(), 2u);
    const auto dummy0 = std::find_if(uscite.begin(), uscite.end(), [](const DisplayInfo& d) { return d.name == "DUMMY0"; });
    ASSERT_NE(dummy0, uscite.end());

    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char nome[] = "orvanto-test";
    char* argv[] = {nome, nullptr};
    QApplication applicazione(argc, argv);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);

    MainQueue coda;
    auto vista = std::make_unique<VistaBarraQt>([&] { return displays->list(); });
    QWidget* finestra = vista->finestra();
    BarraCollegamento barra("Studio", std::move(vista), coda);
    barra.impostaSchermoEscluso(dummy0->id);
    barra.mostraCollegamento("Collegamento");
    barra.riporta();
    const QRect atteso(1024 + 320 - 210, 16, 420, 56);
    EXPECT_TRUE(runEventsUntil([&] { return finestra->isVisible() && finestra->geometry() == atteso; }, 10s))
        << finestra->geometry().x() << "," << finestra->geometry().y();
    barra.chiudi(false);
}

} // namespace
} // namespace orvanto
