// The stay-awake layer against logind's and the desktop's services on
// private buses: what it asks for, what it reports, what it gives back.

#include "platform/session/PowerAssertion.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/LoginSession.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestLogind.hpp"
#include "platform/session/TestScreenSaver.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <mutex>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class PowerAssertionTest : public ::testing::Test {
protected:
    std::optional<PowerAssertion::Esito> aspetta(std::optional<PowerAssertion::Esito>& esito) {
        main.runUntil([&] { return esito.has_value(); }, 10s);
        return esito;
    }
    MainQueue main;
};

TEST_F(PowerAssertionTest, HeldThroughLogindAndTheScreenSaverAndGivenBackWhenDropped) {
    TestBus system;
    TestBus session;
    if (!system.running()) GTEST_SKIP() << system.failure();
    system.useAsSystemBus();
    session.useAsSessionBus();
    TestLogind logind;
    TestScreenSaver screenSaver;
    ASSERT_TRUE(logind.running());
    ASSERT_TRUE(screenSaver.running());

    auto systemBus = BusConnection::open(BusConnection::Kind::system);
    auto power = PowerAssertion::create(LoginSession::logind(systemBus, "c1"),
                                        BusConnection::open(BusConnection::Kind::session), false);
    const std::string why = "Orvanto sta ricevendo lo stream del display esteso";
    std::optional<PowerAssertion::Esito> esito;
    auto tenuta = power->tieni(why, main, [&](const PowerAssertion::Esito& e) { esito = e; });
    ASSERT_TRUE(aspetta(esito));
    EXPECT_TRUE(esito->tenuto);
    EXPECT_NE(esito->dettaglio.find("logind"), std::string::npos) << esito->dettaglio;
    EXPECT_NE(esito->dettaglio.find("ScreenSaver"), std::string::npos) << esito->dettaglio;
    const auto inibitori = logind.inhibitors();
    ASSERT_EQ(inibitori.size(), 1u);
    EXPECT_EQ(inibitori[0].what, "idle");
    EXPECT_EQ(inibitori[0].why, why);
    EXPECT_EQ(screenSaver.calls(), std::vector<std::string>{"Inhibit Orvanto " + why});

    tenuta.reset();
    EXPECT_TRUE(logind.released(0, 5s));
    const auto limite = std::chrono::steady_clock::now() + 5s;
    while (screenSaver.calls().size() < 2 && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(screenSaver.calls().size(), 2u);
    EXPECT_EQ(screenSaver.calls().back(), "UnInhibit 41");
}

TEST_F(PowerAssertionTest, WithNoBusItReportsWhyAndHoldsNothing) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-system", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-session", 1);
    auto systemBus = BusConnection::open(BusConnection::Kind::system);
    auto power = PowerAssertion::create(LoginSession::logind(systemBus, "c1"),
                                        BusConnection::open(BusConnection::Kind::session), false);
    std::optional<PowerAssertion::Esito> esito;
    auto tenuta = power->tieni("perché", main, [&](const PowerAssertion::Esito& e) { esito = e; });
    ASSERT_TRUE(aspetta(esito));
    EXPECT_FALSE(esito->tenuto);
    EXPECT_NE(esito->dettaglio.find("ScreenSaver: the session bus cannot be reached"), std::string::npos)
        << esito->dettaglio;
}

TEST_F(PowerAssertionTest, OnAnXServerTheScreenSaverSuspensionHolds) {
    TestXServer x{TestXServer::Kind::xvfb};
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    ::setenv("DISPLAY", x.name().c_str(), 1);
    auto power = PowerAssertion::create(nullptr, nullptr, true);
    std::optional<PowerAssertion::Esito> esito;
    auto tenuta = power->tieni("perché", main, [&](const PowerAssertion::Esito& e) { esito = e; });
    ASSERT_TRUE(aspetta(esito));
    EXPECT_TRUE(esito->tenuto);
    EXPECT_EQ(esito->dettaglio, "X");
}

TEST_F(PowerAssertionTest, ADroppedHoldReportsNothing) {
    auto power = PowerAssertion::create(nullptr, nullptr, false);
    bool chiamato = false;
    auto tenuta = power->tieni("perché", main, [&](const PowerAssertion::Esito&) { chiamato = true; });
    tenuta.reset();
    main.runUntil([] { return false; }, 100ms);
    EXPECT_FALSE(chiamato);
}

} // namespace
} // namespace orvanto
