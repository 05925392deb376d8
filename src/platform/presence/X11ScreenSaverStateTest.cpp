#include "platform/presence/X11ScreenSaverState.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/TestInputClient.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

class ScreenSaverOnXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        ASSERT_TRUE(client.connected());
    }
    int xset(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"xset", "-display", server.name()});
        return runChild(arguments);
    }
    // A key, as a user's: it ends the saver and starts its time-out again.
    void press() {
        client.key(38, true);
        client.key(38, false);
        client.sync();
    }

    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
    TestInputClient client{server.name()};
    MainQueue main;
};

// Forced on, or on by its time-out as a locker's helper waits for it: told
// each time, on the queue given; its going off is not.
TEST_F(ScreenSaverOnXvfb, EachTurningOnIsToldOnTheQueue) {
    int told = 0;
    bool onQueue = true;
    auto observation = X11ScreenSaverState::osserva(
        main,
        [&] {
            onQueue = onQueue && main.isCurrent();
            ++told;
        },
        server.name());
    ASSERT_TRUE(observation);
    press();
    ASSERT_EQ(xset({"s", "activate"}), 0);
    EXPECT_TRUE(main.runUntil([&] { return told == 1; }, 10s));
    ASSERT_EQ(xset({"s", "reset"}), 0);
    ASSERT_EQ(xset({"s", "1", "1"}), 0);
    press();
    EXPECT_TRUE(main.runUntil([&] { return told == 2; }, 10s)) << "the time-out of one second";
    ASSERT_EQ(xset({"s", "off"}), 0);
    press();
    main.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(told, 2) << "going off is not told";
    EXPECT_TRUE(onQueue);
}

TEST_F(ScreenSaverOnXvfb, NothingIsToldOnceTheObservationWent) {
    int told = 0;
    auto observation = X11ScreenSaverState::osserva(
        main, [&] { ++told; }, server.name());
    ASSERT_TRUE(observation);
    press();
    ASSERT_EQ(xset({"s", "activate"}), 0);
    // Gone while the notice may be on its way to the queue.
    observation.reset();
    main.runUntil([] { return false; }, 500ms);
    EXPECT_EQ(told, 0);
}

TEST(ScreenSaver, NoServerOrNoExtensionIsNoObservation) {
    MainQueue main;
    EXPECT_FALSE(X11ScreenSaverState::osserva(
        main, [] {}, "/nonexistent/socket:0"));
    TestXServer without(TestXServer::Kind::xvfb, "640x480x24", {"-extension", "MIT-SCREEN-SAVER"});
    if (!without.running()) GTEST_SKIP() << without.failure();
    EXPECT_FALSE(X11ScreenSaverState::osserva(
        main, [] {}, without.name()));
}

} // namespace
} // namespace orvanto
