#include "platform/input/EventTap.hpp"

#include "platform/displays/TestXServer.hpp"
#include "platform/input/RawInput.hpp"
#include "platform/input/TestInputClient.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// Started again as a child, this executable grabs the server named by
// DISPLAY with a tap of its own, says so, and waits to be killed.
const bool grabbingChild = [] {
    const char* role = std::getenv("ORVANTO_TEST_CHILD");
    if (!role || std::string_view(role) != "grab")
        return false;
    auto tap = EventTap::x11();
    const bool grabbed = tap->grab();
    tap->hideCursor();
    std::printf("%s\n", grabbed ? "grabbed" : "refused");
    std::fflush(stdout);
    for (;;)
        ::pause();
}();

class EventTapOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.failure();
        ASSERT_TRUE(menu.connected());
    }

    // Whether another client's grabs succeed within the limit; it lets go of
    // them again when they do.
    bool othersCanGrabWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            const bool pointer = menu.grabPointer();
            const bool keyboard = menu.grabKeyboard();
            menu.ungrab();
            if (pointer && keyboard)
                return true;
        } while (std::chrono::steady_clock::now() < end && (std::this_thread::sleep_for(20ms), true));
        return false;
    }

    TestXServer server{TestXServer::Kind::xvfb, "1920x1080x24"};
    TestInputClient menu{server.name()};
    std::shared_ptr<EventTap> tap = EventTap::x11(server.name());
};

TEST_F(EventTapOnXvfb, TheGrabKeepsOtherClientsOffWhileRawEventsStillArrive) {
    std::mutex mutex;
    std::condition_variable arrived;
    int presses = 0;
    auto input = RawInput::x11(server.name());
    auto subscription = input->subscribe([&](const RawEvent& e) {
        std::lock_guard lock(mutex);
        presses += e.kind == RawEvent::Kind::keyPress;
        arrived.notify_all();
    });
    ASSERT_TRUE(subscription);

    ASSERT_TRUE(tap->grab());
    EXPECT_TRUE(tap->grab()) << "a second grab is the same grab";
    EXPECT_FALSE(menu.grabPointer());
    EXPECT_FALSE(menu.grabKeyboard());

    TestInputClient typist(server.name());
    typist.key(38, true);
    typist.key(38, false);
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(arrived.wait_for(lock, 5s, [&] { return presses == 1; })) << "no raw event under our own grab";
    }

    tap->release();
    EXPECT_TRUE(menu.grabPointer()) << "the release is done when it returns";
    EXPECT_TRUE(menu.grabKeyboard());
    menu.ungrab();
    tap->release(); // nothing to release: nothing happens
    EXPECT_TRUE(tap->grab()) << "the tap grabs again";
    tap->release();
}

TEST_F(EventTapOnXvfb, AGrabRefusedLeavesNothingHeld) {
    ASSERT_TRUE(menu.grabPointer());
    EXPECT_FALSE(tap->grab()) << "an open menu holds the pointer";
    {
        TestInputClient other(server.name());
        EXPECT_TRUE(other.grabKeyboard()) << "the tap kept the keyboard";
    }
    menu.ungrab();

    ASSERT_TRUE(menu.grabKeyboard());
    EXPECT_FALSE(tap->grab()) << "another client holds the keyboard";
    {
        TestInputClient other(server.name());
        EXPECT_TRUE(other.grabPointer()) << "the tap kept the pointer";
    }
    menu.ungrab();

    EXPECT_TRUE(tap->grab());
    tap->release();
}

TEST_F(EventTapOnXvfb, WarpAndPointerQuery) {
    tap->warp(1000, 700);
    auto pointer = tap->pointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->x, 1000);
    EXPECT_EQ(pointer->y, 700);
    EXPECT_FALSE(pointer->buttonsHeld());

    TestInputClient hand(server.name());
    hand.button(1, true);
    pointer = tap->pointer();
    ASSERT_TRUE(pointer);
    EXPECT_TRUE(pointer->buttonsHeld());
    hand.button(1, false);

    // Coordinates beyond X's 16 bits stop at the desk's edge, never wrap round.
    tap->warp(70000, -70000);
    pointer = tap->pointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->x, 1919);
    EXPECT_EQ(pointer->y, 0);

    tap->hideCursor();
    ASSERT_TRUE(tap->grab()) << "a hidden cursor does not stand in the way";
    tap->warp(20, 30);
    tap->pointer(); // a round trip of the tap's own: the warp is done
    EXPECT_EQ(hand.pointer().x, 20) << "warped under the grab";
    tap->release();
    tap->showCursor();
}

// A client that takes a key with a passive grab, as a media keys daemon
// does; a synchronous grab keeps the keyboard frozen from the press on.
bool takeKey(TestInputClient& client, std::uint8_t key, bool synchronous) {
    auto* c = client.connection();
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, client.root(), XCB_MOD_MASK_ANY, key, XCB_GRAB_MODE_ASYNC,
                                synchronous ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC));
    std::free(error);
    return !error;
}

// The presses the client got so far.
int pressesOf(TestInputClient& client) {
    client.sync();
    int presses = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(client.connection())) {
        presses += (event->response_type & 0x7f) == XCB_KEY_PRESS;
        std::free(event);
    }
    return presses;
}

constexpr std::uint8_t playKey = 172; // XF86AudioPlay

TEST_F(EventTapOnXvfb, AKeyPassedOnReachesTheClientThatTakesItAndTheKeyboardComesBack) {
    TestInputClient daemon(server.name());
    ASSERT_TRUE(takeKey(daemon, playKey, false));
    EXPECT_TRUE(tap->passOn(playKey)) << "not grabbed: nothing to do";
    EXPECT_EQ(pressesOf(daemon), 0) << "nothing tapped";

    ASSERT_TRUE(tap->grab());
    EXPECT_TRUE(tap->passOn(playKey));
    EXPECT_EQ(pressesOf(daemon), 1);
    EXPECT_FALSE(menu.grabKeyboard()) << "the keyboard is the tap's again";
    EXPECT_FALSE(menu.grabPointer());
    tap->release();
}

TEST_F(EventTapOnXvfb, AKeyboardTakenMeanwhileLeavesTheTapNothing) {
    TestInputClient daemon(server.name());
    ASSERT_TRUE(takeKey(daemon, playKey, true));
    ASSERT_TRUE(tap->grab());
    EXPECT_FALSE(tap->passOn(playKey));
    EXPECT_TRUE(menu.grabPointer()) << "the pointer was let go too";
    menu.ungrab();
    // The daemon lets the keyboard go on: its grab ends with the release.
    xcb_allow_events(daemon.connection(), XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    daemon.sync();
    EXPECT_TRUE(tap->grab());
    tap->release();
}

TEST_F(EventTapOnXvfb, AKilledProcessLeavesNoGrab) {
    auto child = spawnChild({ownExecutable(), "--gtest_filter=-*"},
                            {"ORVANTO_TEST_CHILD=grab", "DISPLAY=" + server.name()}, false, true);
    ASSERT_GT(child.pid, 0);
    const auto said = readLineWithin(child.output, 20s);
    ASSERT_EQ(said, "grabbed");
    EXPECT_FALSE(othersCanGrabWithin(0ms));
    ::kill(child.pid, SIGKILL);
    waitForChild(child.pid);
    ::close(child.output);
    EXPECT_TRUE(othersCanGrabWithin(5s));
}

// Requests of an absent extension would close the connection: without
// XFIXES the cursor stays as it is and the tap goes on working.
TEST(EventTapWithoutXFixes, HidingDoesNothingAndTheGrabStillWorks) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24", {"-extension", "XFIXES"});
    if (!server.running())
        GTEST_SKIP() << server.failure();
    auto tap = EventTap::x11(server.name());
    tap->hideCursor();
    EXPECT_TRUE(tap->grab());
    tap->showCursor();
    tap->release();
    EXPECT_TRUE(tap->pointer());
}

TEST(EventTapWithoutServer, AsksNothingOfAServerThatIsNotThere) {
    auto tap = EventTap::x11("/nonexistent/socket:0");
    EXPECT_FALSE(tap->pointer());
    EXPECT_FALSE(tap->grab());
    tap->release();
    tap->hideCursor();
    tap->showCursor();
    tap->warp(1, 1);
}

} // namespace
} // namespace orvanto
