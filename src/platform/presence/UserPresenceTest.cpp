#include "platform/presence/UserPresence.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/FakeDisplays.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/ActiveWindow.hpp"
#include "platform/input/FakeActiveWindow.hpp"
#include "platform/input/FakeRawInput.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/input/RawInput.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/presence/X11ScreenSaverState.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>
#include <xcb/screensaver.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

template <class Condition>
bool within(Condition done, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The server's own idle time: any input, motion too, restarts it.
std::uint32_t xIdleMs(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* info = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
    const std::uint32_t idle = info ? info->ms_since_user_input : 0;
    std::free(info);
    xcb_disconnect(c);
    return idle;
}

class UserPresenceOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        ASSERT_TRUE(client.connected());
        raw = RawInput::x11(server.name());
        presence = std::make_unique<UserPresence>(raw, nullptr, nullptr, nullptr);
        // Subscribed after the presence, on the same reader: once it has seen
        // an event, so has the presence.
        marker = raw->subscribe([this](const RawEvent& e) { seen[static_cast<int>(e.kind)].fetch_add(1); });
        ASSERT_TRUE(marker);
    }
    int count(RawEvent::Kind kind) { return seen[static_cast<int>(kind)].load(); }
    // The gesture age drops below what it was.
    bool resets(const std::function<void()>& gesture) {
        const double before = presence->secondiDallUltimoGesto();
        gesture();
        return within([&] { return presence->secondiDallUltimoGesto() < before; });
    }

    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
    TestInputClient client{server.name()};
    std::shared_ptr<RawInput> raw;
    std::unique_ptr<UserPresence> presence;
    std::atomic<int> seen[5]{};
    std::unique_ptr<RawInput::Subscription> marker;
};

TEST_F(UserPresenceOnXvfb, KeysClicksAndWheelStepsAreGesturesMotionIsNot) {
    EXPECT_TRUE(std::isinf(presence->secondiDallUltimoGesto())) << "nothing pressed yet";
    client.key(38, true);
    client.key(38, false);
    ASSERT_TRUE(within([&] { return presence->secondiDallUltimoGesto() < 5; }));
    const auto pressed = std::chrono::steady_clock::now();

    // Motion restarts the server's idle time, not the gesture age.
    ASSERT_TRUE(within([&] { return xIdleMs(server.name()) >= 300; }));
    const int motions = count(RawEvent::Kind::motion);
    client.moveBy(10, 5);
    client.moveBy(-4, 7);
    ASSERT_TRUE(within([&] { return count(RawEvent::Kind::motion) >= motions + 2; }));
    EXPECT_LT(xIdleMs(server.name()), 300u);
    EXPECT_GE(presence->secondiDallUltimoGesto(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count() - 0.05);

    struct Caso {
        const char* what;
        std::function<void()> gesture;
    };
    const Caso casi[] = {
        {"a key", [&] { client.key(38, true); client.key(38, false); }},
        {"a click", [&] { client.button(1, true); client.button(1, false); }},
        {"a right click", [&] { client.button(3, true); client.button(3, false); }},
        {"a wheel step", [&] { client.button(4, true); client.button(4, false); }},
        {"a key under another client's grab",
         [&] {
             ASSERT_TRUE(client.grabKeyboard());
             client.key(38, true);
             client.key(38, false);
         }},
        {"a click under another client's grab",
         [&] {
             ASSERT_TRUE(client.grabPointer());
             client.button(1, true);
             client.button(1, false);
         }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.what);
        // Let the age grow first, so that a reset shows.
        const double before = presence->secondiDallUltimoGesto();
        ASSERT_TRUE(within([&] { return presence->secondiDallUltimoGesto() > before + 0.05; }));
        EXPECT_TRUE(resets(caso.gesture));
        client.ungrab();
    }
}

TEST_F(UserPresenceOnXvfb, TheScreenSaverOnMeansTheScreensSleep) {
    UserPresence schermi(nullptr, nullptr, std::make_shared<FakeDisplays>(),
                         [name = server.name()] { return X11ScreenSaverState::attivo(name); });
    EXPECT_TRUE(schermi.schermiSvegli());
    // Pressed first, as a user would have: the saver then has something to cover.
    client.key(38, true);
    client.key(38, false);
    ASSERT_EQ(runChild({"xset", "-display", server.name(), "s", "activate"}), 0);
    EXPECT_TRUE(within([&] { return !schermi.schermiSvegli(); }));
    ASSERT_EQ(runChild({"xset", "-display", server.name(), "s", "reset"}), 0);
    EXPECT_TRUE(within([&] { return schermi.schermiSvegli(); }));
}

TEST(UserPresence, EmulatedWheelPressesCountAsGestures) {
    auto raw = std::make_shared<FakeRawInput>();
    UserPresence presence(raw, nullptr, nullptr, nullptr);
    raw->motion(30, 10);
    raw->key(38, false);
    raw->button(1, false);
    EXPECT_TRUE(std::isinf(presence.secondiDallUltimoGesto())) << "motion and releases only";
    raw->button(5, true, 0, RawEvent::pointerEmulated);
    EXPECT_LT(presence.secondiDallUltimoGesto(), 5);
}

TEST(UserPresence, TheAppInFrontAndOneNoticePerActivation) {
    auto attiva = std::make_shared<FakeActiveWindow>();
    UserPresence presence(nullptr, attiva, nullptr, nullptr);
    EXPECT_EQ(presence.appDavantiAdesso(), UserPresence::AppDavanti{});
    MainQueue main;
    std::vector<UserPresence::AppDavanti> notizie;
    auto osservazione = presence.osservaAttivazioni(main, [&](const UserPresence::AppDavanti& a) { notizie.push_back(a); });
    ASSERT_TRUE(osservazione);
    attiva->set(FrontWindow{7, 4242, "navigator", "firefox"});
    attiva->set(FrontWindow{9, 0, "", ""});
    ASSERT_TRUE(main.runUntil([&] { return notizie.size() >= 2; }, 5s));
    EXPECT_EQ(notizie[0], (UserPresence::AppDavanti{4242, "firefox"}));
    EXPECT_EQ(notizie[1], UserPresence::AppDavanti{}) << "no pid, no class";
    attiva->set(FrontWindow{7, 4242, "navigator", "firefox"});
    EXPECT_EQ(presence.appDavantiAdesso(), (UserPresence::AppDavanti{4242, "firefox"}));
    ASSERT_TRUE(main.runUntil([&] { return notizie.size() >= 3; }, 5s));
    EXPECT_EQ(notizie.size(), 3u);
}

TEST(UserPresence, ScreensAsleepWhenTheMonitorsAreOff) {
    auto schermi = std::make_shared<FakeDisplays>();
    UserPresence presence(nullptr, nullptr, schermi, [] { return false; });
    EXPECT_TRUE(presence.schermiSvegli());
    schermi->setAwake(false);
    EXPECT_FALSE(presence.schermiSvegli());
}

} // namespace
} // namespace orvanto
