#include "platform/input/EventPoster.hpp"

#include "platform/displays/TestXServer.hpp"
#include "platform/input/PressRecord.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/input/WireKeyCodes.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t leftShift = 50, capsLock = 66;

// Started again as a child, this executable holds Shift and the left button
// down through XTest on the server named by DISPLAY, says so, and waits to be
// killed.
const bool pressingChild = [] {
    const char* role = std::getenv("ORVANTO_TEST_CHILD");
    if (!role || std::string_view(role) != "press")
        return false;
    auto poster = EventPoster::x11();
    poster->key(leftShift, true);
    poster->button(1, true);
    poster->pointer(); // a round trip: both are done
    PressRecord::of({})->flush();
    std::printf("pressed\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}();

// Runs that child with `environment` until it has pressed, then kills it.
::testing::AssertionResult pressedAndKilled(const std::vector<std::string>& environment) {
    auto child = spawnChild({ownExecutable(), "--gtest_filter=-*"}, environment, false, true);
    if (child.pid <= 0)
        return ::testing::AssertionFailure() << "no child";
    std::string said;
    const bool pressed = lineStartingWith(child.output, "pressed", 20s, said).has_value();
    ::kill(child.pid, SIGKILL);
    waitForChild(child.pid);
    ::close(child.output);
    return pressed ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << said;
}

class EventPosterOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.failure();
        ASSERT_TRUE(probe.connected());
    }

    // The keys of a wire code, typed into the probe's window.
    std::optional<std::string> type(WireKeyCodes& keys, std::initializer_list<std::uint16_t> chord) {
        for (auto wire : chord)
            poster->key(*keys.keycode(wire), true);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            poster->key(*keys.keycode(*it), false);
        // The last key of the chord is the one that types.
        std::optional<std::string> text;
        for (std::size_t i = 0; i < chord.size(); ++i)
            if (auto got = probe.nextText(); got && !got->empty())
                text = got;
        return text;
    }

    TestXServer server{TestXServer::Kind::xvfb, "1920x1080x24"};
    TestInputClient probe{server.name()};
    std::shared_ptr<EventPoster> poster = EventPoster::x11(server.name());
};

TEST_F(EventPosterOnXvfb, AWireKeyTypesWhatTheReceivingLayoutPutsAtThatPosition) {
    struct Case {
        const char* layout;
        std::initializer_list<std::uint16_t> chord;
        const char* text;
    };
    const Case cases[] = {
        {"us", {6}, "z"}, {"us", {56, 29}, ")"}, {"us", {0}, "a"},
        {"de", {6}, "y"}, {"de", {56, 29}, "="}, {"de", {60, 6}, "Y"},
    };
    auto keys = WireKeyCodes::x11(server.name());
    ASSERT_TRUE(keys);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " gives " + c.text);
        ASSERT_EQ(server.run({"setxkbmap", "-layout", c.layout}), 0);
        ASSERT_TRUE(probe.focus());
        EXPECT_EQ(type(*keys, c.chord), c.text);
    }
}

TEST_F(EventPosterOnXvfb, MovesButtonsAndTheLock) {
    poster->moveTo(100, 200);
    auto pointer = poster->pointer();
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->x, 100);
    EXPECT_EQ(pointer->y, 200);
    EXPECT_EQ(probe.pointer().x, 100);

    // Posting does not wait; a round trip of the poster's own does.
    poster->button(3, true);
    poster->pointer();
    EXPECT_EQ(probe.pointer().mask & 0x1f00, XCB_BUTTON_MASK_3);
    poster->button(3, false);
    poster->pointer();
    EXPECT_EQ(probe.pointer().mask & 0x1f00, 0);

    // Past X's 16 bits: the desk's edge, never the other side.
    poster->moveTo(-100000, 100000);
    poster->pointer();
    EXPECT_EQ(probe.pointer().x, 0);
    EXPECT_EQ(probe.pointer().y, 1079);

    EXPECT_FALSE(poster->capsLock());
    poster->key(capsLock, true);
    poster->key(capsLock, false);
    EXPECT_TRUE(poster->capsLock());
    poster->key(capsLock, true);
    poster->key(capsLock, false);
    EXPECT_FALSE(poster->capsLock());
}

// What a killed client pressed through XTest stays down, and can be read
// and let go of by the next one.
TEST_F(EventPosterOnXvfb, KeysAndButtonsAKilledClientHeldAreReadAndReleased) {
    EXPECT_TRUE(poster->held().keys.empty());
    ASSERT_TRUE(pressedAndKilled({"ORVANTO_TEST_CHILD=press", "DISPLAY=" + server.name()}));

    EXPECT_TRUE(probe.keyHeld(leftShift));
    const auto held = poster->held();
    EXPECT_EQ(held.keys, std::vector<std::uint8_t>{leftShift});
    EXPECT_EQ(held.buttons, std::vector<std::uint8_t>{1});

    for (auto key : held.keys)
        poster->key(key, false);
    for (auto button : held.buttons)
        poster->button(button, false);
    // held() is a round trip of the poster's own: the releases are done.
    const auto after = poster->held();
    EXPECT_TRUE(after.keys.empty());
    EXPECT_TRUE(after.buttons.empty());
    EXPECT_FALSE(probe.keyHeld(leftShift));
    EXPECT_EQ(probe.pointer().mask & 0x1f00, 0);
}

// The server now and then drops what a client sent just before it closed
// its connection: a poster that goes waits for the server to take its last
// release, or the key would stay down with nobody left to let go of it.
TEST_F(EventPosterOnXvfb, TheLastReleaseOfAPosterThatGoesIsTaken) {
    int lost = 0;
    for (int round = 0; round < 100; ++round) {
        probe.key(leftShift, true);
        probe.sync();
        EventPoster::x11(server.name())->key(leftShift, false);
        // Its connection is closed: the probe's round trip comes after it.
        probe.sync();
        if (probe.keyHeld(leftShift)) {
            ++lost;
            probe.key(leftShift, false);
        }
    }
    EXPECT_EQ(lost, 0);
}

// At the next start only what our killed run held goes up: a key another
// XTest client holds (an on-screen keyboard, a script) stays down.
TEST(EventPosterRecord, ReleaseRecordedLetsGoOfWhatAKilledRunOfOursHeldAndNothingElse) {
    constexpr std::uint8_t leftControl = 37;
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running())
        GTEST_SKIP() << server.failure();
    TemporaryFolder runtime;
    // For this process's posters too: they read it when they are made.
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::shared_ptr<void> unset(nullptr, [](void*) { ::unsetenv("XDG_RUNTIME_DIR"); });
    TestInputClient other(server.name());
    ASSERT_TRUE(other.connected());
    other.key(leftControl, true);

    ASSERT_TRUE(pressedAndKilled({"ORVANTO_TEST_CHILD=press", "DISPLAY=" + server.name(),
                                  "XDG_RUNTIME_DIR=" + runtime.path().string()}));
    ASSERT_TRUE(other.keyHeld(leftShift) && other.keyHeld(leftControl));

    auto poster = EventPoster::x11(server.name());
    const auto released = poster->releaseRecorded();
    EXPECT_EQ(released.keys, std::vector<std::uint8_t>{leftShift});
    EXPECT_EQ(released.buttons, std::vector<std::uint8_t>{1});
    poster->pointer();
    EXPECT_FALSE(other.keyHeld(leftShift));
    EXPECT_EQ(other.pointer().mask & 0x1f00, 0);
    EXPECT_TRUE(other.keyHeld(leftControl)) << "another client's key stays down";

    // Let go of once: a later call, or the run after, releases nothing.
    const auto again = poster->releaseRecorded();
    EXPECT_TRUE(again.keys.empty() && again.buttons.empty());
    PressRecord::of(server.name())->flush();
    EXPECT_FALSE(std::filesystem::exists(runtime.path() / PressRecord::fileName(server.name())));
    EXPECT_TRUE(other.keyHeld(leftControl));
    other.key(leftControl, false);
}

// Root pixels span every monitor: a point right of the first lands on the
// second, and a point off the monitors stays on the nearest one's edge.
TEST(EventPosterOnTwoMonitors, RootPixelsReachTheSecondMonitor) {
    TestXServer server(TestXServer::Kind::dummy, {}, {}, "1920x1080");
    if (!server.running())
        GTEST_SKIP() << server.failure();
    ASSERT_TRUE(server.enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"));
    auto poster = EventPoster::x11(server.name());
    struct Case {
        std::int32_t x, y, atX, atY;
    };
    for (const Case& c : {Case{1930, 500, 1930, 500}, Case{3199, 1023, 3199, 1023}, Case{100, 1079, 100, 1079},
                          Case{-5, 20, 0, 20}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        poster->moveTo(c.x, c.y);
        const auto pointer = poster->pointer();
        ASSERT_TRUE(pointer);
        EXPECT_EQ(pointer->x, c.atX);
        EXPECT_EQ(pointer->y, c.atY);
    }
}

// Requests of an absent extension would close the connection.
TEST(EventPosterWithoutXTest, PostsNothingAndStillAnswers) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24", {"-extension", "XTEST"});
    if (!server.running())
        GTEST_SKIP() << server.failure();
    auto poster = EventPoster::x11(server.name());
    poster->moveTo(10, 10);
    poster->key(leftShift, true);
    const auto pointer = poster->pointer();
    ASSERT_TRUE(pointer);
    EXPECT_NE(pointer->x, 10);
    EXPECT_FALSE(poster->available());
}

// What a server that dies under the poster could not take is counted, from
// the write that fails on and while it cannot connect again.
TEST(EventPosterOnAServerThatDies, CountsEveryEventItCouldNotSend) {
    TestXServer server(TestXServer::Kind::xvfb, "640x480x24");
    if (!server.running())
        GTEST_SKIP() << server.failure();
    auto poster = EventPoster::x11(server.name());
    poster->moveTo(10, 10);
    poster->key(leftShift, true);
    poster->key(leftShift, false);
    ASSERT_TRUE(poster->pointer()) << "all three went";
    EXPECT_EQ(poster->dropped(), 0u);

    server.kill();
    poster->moveTo(20, 20);
    poster->button(1, true);
    poster->button(1, false);
    EXPECT_EQ(poster->dropped(), 3u);
    EXPECT_FALSE(poster->pointer());
    EXPECT_EQ(poster->dropped(), 3u) << "only lost events count";
}

TEST(EventPosterWithoutServer, PostsNothingAndAnswersEmpty) {
    auto poster = EventPoster::x11("/nonexistent/socket:0");
    poster->moveTo(1, 1);
    poster->button(1, true);
    poster->key(38, true);
    EXPECT_FALSE(poster->pointer());
    EXPECT_FALSE(poster->capsLock());
    EXPECT_TRUE(poster->held().keys.empty());
    EXPECT_FALSE(poster->available());
    EXPECT_EQ(poster->dropped(), 3u);
}

} // namespace
} // namespace orvanto
