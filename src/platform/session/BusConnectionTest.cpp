#include "platform/session/BusConnection.hpp"
#include "platform/session/LoginSession.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestLogind.hpp"
#include "platform/session/WiFiNetworks.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "support/CapturedLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

long count(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(BusConnection, WithoutABusEveryAnswerIsUnknownAndThatIsSaidOnce) {
    TemporaryFolder folder;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder.path() / "no-bus").string()).c_str(), 1);
    CapturedLog log;
    MainQueue main;
    auto connection = BusConnection::open(BusConnection::Kind::system);
    auto session = LoginSession::logind(connection, "c1");
    auto wifi = WiFiNetworks::networkManager(connection);

    std::optional<LoginSession::InhibitOutcome> outcome;
    auto inhibitor = session->inhibit(LoginSession::Inhibit::idle, "why", main,
                                      [&](const LoginSession::InhibitOutcome& answer) { outcome = answer; });
    ASSERT_TRUE(main.runUntil([&] { return outcome.has_value(); }, 10s));
    EXPECT_FALSE(outcome->taken);
    EXPECT_EQ(outcome->failure, "the system bus cannot be reached");
    EXPECT_EQ(session->state(), LoginSession::State{});
    EXPECT_FALSE(wifi->interface("wlp2s0"));

    EXPECT_EQ(count(log.lines(), "[DBus] The system bus cannot be reached"), 1);
    EXPECT_EQ(log.lines().size(), 1u) << "one line for everything the bus would have told";
}

// The bus a desktop service speaks on (the screen saver's, for one) is
// reached the same way.
TEST(BusConnection, SessionBusIsReachedThroughItsAddress) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    bus.useAsSessionBus();
    auto connection = BusConnection::open(BusConnection::Kind::session);
    std::string id;
    connection->sync([&](sd_bus* opened) {
        ASSERT_NE(opened, nullptr);
        sd_id128_t server{};
        ASSERT_GE(sd_bus_get_bus_id(opened, &server), 0);
        char text[SD_ID128_STRING_MAX];
        id = sd_id128_to_string(server, text);
    });
    EXPECT_NE(bus.address().find("guid=" + id), std::string::npos) << bus.address() << " is not bus " << id;
}

// Without an address, the user's bus socket in the runtime folder is the
// session bus; an address that is given is kept as it is.
TEST(BusConnection, TheSessionBusIsTheOneGivenOrTheUsersSocket) {
    TestBus bus;
    if (!bus.running()) GTEST_SKIP() << bus.failure();
    const std::string& address = bus.address();
    const auto start = address.find("unix:path=") + 10;
    const std::string socket = address.substr(start, address.find(',', start) - start);
    ASSERT_TRUE(socket.ends_with("/bus")) << address;
    ::setenv("XDG_RUNTIME_DIR", socket.substr(0, socket.size() - 4).c_str(), 1);

    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/given", 1);
    BusConnection::keepToGivenSessionBus();
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/given");

    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    BusConnection::keepToGivenSessionBus();
    auto connection = BusConnection::open(BusConnection::Kind::session);
    bool reached = false;
    connection->sync([&](sd_bus* opened) { reached = opened != nullptr; });
    EXPECT_TRUE(reached) << std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(BusConnection, LostBusTurnsTheSessionUnknown) {
    auto bus = std::make_unique<TestBus>();
    if (!bus->running()) GTEST_SKIP() << bus->failure();
    bus->useAsSystemBus();
    MainQueue main;
    auto logind = std::make_unique<TestLogind>();
    auto connection = BusConnection::open(BusConnection::Kind::system);
    auto session = LoginSession::logind(connection, "c1");
    connection->sync([](sd_bus*) {});
    ASSERT_EQ(session->state(), (LoginSession::State{false, true, false}));

    std::vector<LoginSession::State> states;
    LoginSession::Events events;
    events.changed = [&](const LoginSession::State& state) { states.push_back(state); };
    auto observation = session->observe(main, events);
    CapturedLog log;
    bus.reset();
    ASSERT_TRUE(main.runUntil([&] { return !states.empty(); }, 10s));
    EXPECT_EQ(states.back(), LoginSession::State{});
    EXPECT_GE(count(log.lines(), "bus connection was lost"), 1);
}

} // namespace
} // namespace orvanto
