// The application's transfer engine as a user starts it: the real orvanto on
// Xvfb, on one of the two simulated machines (its Thunderbolt cable present),
// with automatic start set.

#include "platform/displays/TestXServer.hpp"
#include "support/TwoMachines.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(FileEngineApp, WithAutomaticStartLaunchListensOnAPortAndQuitEndsWithNoStandIn) {
    TwoMachines machines(ORVANTO_SOURCE_DIR, false);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    TestXServer x(TestXServer::Kind::xvfb, "1920x1080x24");
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    const auto impostazioni = machines.folder() / "orvanto" / "config" / "orvanto";
    std::filesystem::create_directories(impostazioni);
    std::ofstream(impostazioni / "com%2Enorvel%2Eorvanto.json") << R"({"trasferimento.automatico": true})";

    auto app = machines.start(machines.sender(), "orvanto", {ORVANTO_EXECUTABLE},
                              {"DISPLAY=" + x.name(), "QT_QPA_PLATFORM=xcb"});
    const std::string porta = "[Trasferimento] in ascolto sulla porta ";
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return app->log().find(porta) != std::string::npos; }, 60s))
        << app->log();
    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(30s), std::optional<int>(0)) << app->log();

    std::istringstream righe(app->log());
    for (std::string riga; std::getline(righe, riga);)
        EXPECT_FALSE(riga.find("Trasferimento") != std::string::npos &&
                     riga.find("non ancora disponibile") != std::string::npos)
            << riga;
}

} // namespace
} // namespace orvanto
