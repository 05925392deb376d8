#include "platform/session/LoginSession.hpp"
#include "platform/session/FakeLoginSession.hpp"
#include "platform/session/SleepDelay.hpp"
#include "platform/session/TestBus.hpp"
#include "platform/session/TestLogind.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using State = LoginSession::State;

constexpr const char* stayAwake = "Orvanto sta ricevendo lo stream del display esteso";

std::string describe(const State& state) {
    auto part = [](const std::optional<bool>& value) { return value ? (*value ? "yes" : "no") : "?"; };
    return std::string("locked=") + part(state.locked) + " active=" + part(state.active);
}

long occorrenze(const std::vector<std::string>& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// What a test does to the session from the login manager's side.
struct Driver {
    std::function<void(bool locked, bool active)> set;
    std::function<void(bool starting)> sleep;
    std::function<void()> lock;
    // Whether the login manager sees the inhibitor of that request let go
    // within the time given.
    std::function<bool(std::size_t index, std::chrono::milliseconds within)> released;
    // The requests it saw: what, why.
    std::function<std::vector<std::pair<std::string, std::string>>()> requests;
};

// The path every user of the layer relies on: state changes, sleep and wake
// in order on the caller's queue; inhibitors taken with their reason and
// released when their handle goes.
void lockSleepAndInhibit(LoginSession& session, const Driver& driver, MainQueue& main) {
    std::vector<std::string> events;
    auto observation =
        session.observe(main, {.changed = [&](const State& state) { events.push_back(describe(state)); },
                               .willSleep = [&] { events.push_back("will sleep"); },
                               .didWake = [&] { events.push_back("did wake"); },
                               .lockRequested = [&] { events.push_back("lock requested"); }});
    auto seen = [&](std::size_t n) { return main.runUntil([&] { return events.size() >= n; }, 10s); };

    driver.set(true, true);
    ASSERT_TRUE(seen(1));
    driver.set(false, true);
    ASSERT_TRUE(seen(2));
    driver.set(false, false);
    ASSERT_TRUE(seen(3));
    driver.sleep(true);
    ASSERT_TRUE(seen(4));
    driver.sleep(false);
    ASSERT_TRUE(seen(5));
    driver.lock();
    ASSERT_TRUE(seen(6));
    EXPECT_EQ(events,
              (std::vector<std::string>{"locked=yes active=yes", "locked=no active=yes",
                                        "locked=no active=no", "will sleep", "did wake", "lock requested"}));
    EXPECT_EQ(describe(session.state()), "locked=no active=no");

    std::vector<LoginSession::InhibitOutcome> outcomes;
    auto idle =
        session.inhibit(LoginSession::Inhibit::idle, stayAwake, main,
                        [&](const LoginSession::InhibitOutcome& outcome) { outcomes.push_back(outcome); });
    auto sleep =
        session.inhibit(LoginSession::Inhibit::sleep, "Orvanto: in attesa del Mac principale", main,
                        [&](const LoginSession::InhibitOutcome& outcome) { outcomes.push_back(outcome); });
    ASSERT_TRUE(main.runUntil([&] { return outcomes.size() == 2; }, 10s));
    EXPECT_TRUE(outcomes[0].taken) << outcomes[0].failure;
    EXPECT_TRUE(outcomes[1].taken) << outcomes[1].failure;
    EXPECT_EQ(driver.requests(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"idle", stayAwake}, {"sleep", "Orvanto: in attesa del Mac principale"}}));
    EXPECT_FALSE(driver.released(0, 0ms));

    idle.reset();
    EXPECT_TRUE(driver.released(0, 5s));
    EXPECT_FALSE(driver.released(1, 0ms));
    sleep.reset();
    EXPECT_TRUE(driver.released(1, 5s));
}

// The sleep waits while its handler runs, and no longer: the delay is held
// during willSleep, let go when it returns, and taken again at the wake.
void sleepWaitsForItsHandler(LoginSession& session, const Driver& driver, MainQueue& main) {
    const std::string why = "Orvanto: avvisa lo schermo prima dello stop";
    std::vector<std::string> events;
    bool heldWhileHandling = false;
    {
        SleepDelay delay(session, main, why,
                         {.changed = {},
                          .willSleep =
                              [&] {
                                  heldWhileHandling = !driver.released(0, 0ms);
                                  events.push_back("will sleep");
                              },
                          .didWake = [&] { events.push_back("did wake"); },
                          .lockRequested = {}});
        ASSERT_TRUE(main.runUntil([&] { return driver.requests().size() == 1; }, 10s));
        EXPECT_FALSE(driver.released(0, 0ms));

        driver.sleep(true);
        ASSERT_TRUE(main.runUntil([&] { return events.size() == 1; }, 10s));
        EXPECT_TRUE(heldWhileHandling);
        EXPECT_TRUE(driver.released(0, 300ms));

        driver.sleep(false);
        ASSERT_TRUE(main.runUntil([&] { return events.size() == 2 && driver.requests().size() == 2; }, 10s));
        EXPECT_FALSE(driver.released(1, 0ms));
        using Request = std::pair<std::string, std::string>;
        EXPECT_EQ(driver.requests(), (std::vector<Request>{{"sleep delay", why}, {"sleep delay", why}}));
    }
    EXPECT_TRUE(driver.released(1, 5s));
    EXPECT_EQ(events, (std::vector<std::string>{"will sleep", "did wake"}));
}

std::string describe(LoginSession::Inhibit what) {
    switch (what) {
    case LoginSession::Inhibit::idle:
        return "idle";
    case LoginSession::Inhibit::sleep:
        return "sleep";
    case LoginSession::Inhibit::sleepDelay:
        return "sleep delay";
    }
    return "?";
}

class LogindOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.running()) GTEST_SKIP() << bus.failure();
        bus.useAsSystemBus();
    }

    // The session layer on its own connection, with everything it does at
    // start done: its queue has run the start.
    std::shared_ptr<LoginSession> started(const std::string& sessionId) {
        connection = BusConnection::open(BusConnection::Kind::system);
        auto session = LoginSession::logind(connection, sessionId);
        connection->sync([](sd_bus*) {});
        return session;
    }

    // Requests read as what (with " delay" in that mode) and why.
    static Driver driverOf(TestLogind& logind) {
        return {
            .set =
                [&](bool locked, bool active) {
                    logind.setLocked("c1", locked);
                    logind.setActive("c1", active);
                },
            .sleep = [&](bool starting) { logind.prepareForSleep(starting); },
            .lock = [&] { logind.requestLock("c1"); },
            .released = [&](std::size_t index,
                            std::chrono::milliseconds within) { return logind.released(index, within); },
            .requests =
                [&] {
                    std::vector<std::pair<std::string, std::string>> seen;
                    for (const auto& inhibitor : logind.inhibitors()) {
                        EXPECT_EQ(inhibitor.who, "Orvanto");
                        EXPECT_TRUE(inhibitor.mode == "block" || inhibitor.mode == "delay") << inhibitor.mode;
                        seen.emplace_back(inhibitor.what + (inhibitor.mode == "delay" ? " delay" : ""),
                                          inhibitor.why);
                    }
                    return seen;
                },
        };
    }

    TestBus bus;
    MainQueue main;
    std::shared_ptr<BusConnection> connection;
};

TEST_F(LogindOnPrivateBus, LockUnlockSleepWakeAndInhibitorsAreSeen) {
    TestLogind logind;
    ASSERT_TRUE(logind.running());
    auto session = started("c1");
    EXPECT_EQ(describe(session->state()), "locked=no active=yes");

    lockSleepAndInhibit(*session, driverOf(logind), main);
}

// The desktop's idle time-out, on which a screen locker may start.
TEST_F(LogindOnPrivateBus, IdleHintIsReadAndFollowed) {
    TestLogind logind({.sessions = {{"c1", false, true, true}}});
    ASSERT_TRUE(logind.running());
    auto session = started("c1");
    EXPECT_EQ(session->state().idle, std::optional(true));

    std::vector<std::optional<bool>> idle;
    auto observation =
        session->observe(main, {.changed = [&](const State& state) { idle.push_back(state.idle); },
                                .willSleep = {},
                                .didWake = {},
                                .lockRequested = {}});
    logind.setIdle("c1", false);
    ASSERT_TRUE(main.runUntil([&] { return idle.size() == 1; }, 10s));
    logind.setIdle("c1", true);
    ASSERT_TRUE(main.runUntil([&] { return idle.size() == 2; }, 10s));
    EXPECT_EQ(idle, (std::vector<std::optional<bool>>{false, true}));
    EXPECT_EQ(session->state(), (State{false, true, true}));
}

TEST_F(LogindOnPrivateBus, SleepWaitsForItsHandlerOnADelayInhibitor) {
    TestLogind logind;
    ASSERT_TRUE(logind.running());
    auto session = started("c1");
    sleepWaitsForItsHandler(*session, driverOf(logind), main);
}

TEST_F(LogindOnPrivateBus, RefusedSleepDelayIsSaid) {
    TestLogind logind;
    ASSERT_TRUE(logind.running());
    logind.refuseInhibitors(true);
    auto session = started("c1");
    CapturedLog log;
    SleepDelay delay(*session, main, "Orvanto", {});
    ASSERT_TRUE(main.runUntil([&] { return occorrenze(log.lines(), "The sleep is not delayed for us: ") == 1; }, 10s));
}

Driver driverOf(FakeLoginSession& session) {
    return {
        .set =
            [&](bool locked, bool active) {
                session.setState({locked, active});
            },
        .sleep = [&](bool starting) { starting ? session.sleep() : session.wake(); },
        .lock = [&] { session.requestLock(); },
        .released = [&](std::size_t index,
                        std::chrono::milliseconds) { return session.requests().at(index).released; },
        .requests =
            [&] {
                std::vector<std::pair<std::string, std::string>> seen;
                for (const auto& request : session.requests())
                    seen.emplace_back(describe(request.what), request.why);
                return seen;
            },
    };
}

TEST(FakeLoginSession, BehavesAsTheLoginManager) {
    MainQueue main;
    FakeLoginSession session;
    EXPECT_EQ(describe(session.state()), "locked=? active=?");
    lockSleepAndInhibit(session, driverOf(session), main);
}

TEST(FakeLoginSession, SleepWaitsForItsHandlerOnADelayInhibitor) {
    MainQueue main;
    FakeLoginSession session;
    sleepWaitsForItsHandler(session, driverOf(session), main);
}

TEST_F(LogindOnPrivateBus, SessionIsTheNamedOneElseThisProcessesElseTheUsersDisplaySession) {
    struct Case {
        const char* what;
        std::string sessionId;
        std::string byPid;
        std::string display;
        std::string expected;
    };
    const Case cases[] = {
        {"named", "c1", "c2", "c3", "locked=no active=yes"},
        {"not named: this process's", "", "c2", "c3", "locked=yes active=no"},
        {"named but unknown: this process's", "c9", "c2", "c3", "locked=yes active=no"},
        {"no session for the process: the display session", "", "", "c3", "locked=yes active=yes"},
        {"none at all", "", "", "", "locked=? active=?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestLogind logind({.sessions = {{"c1", false, true}, {"c2", true, false}, {"c3", true, true}},
                           .byPid = c.byPid,
                           .display = c.display});
        ASSERT_TRUE(logind.running());
        CapturedLog log;
        auto session = started(c.sessionId);
        EXPECT_EQ(describe(session->state()), c.expected);
        EXPECT_EQ(occorrenze(log.lines(), "No login session found"), c.expected == "locked=? active=?" ? 1 : 0);
    }
}

TEST_F(LogindOnPrivateBus, LoginManagerThatComesLateOrRestartsIsFollowed) {
    CapturedLog log;
    auto session = started("c1");
    EXPECT_EQ(describe(session->state()), "locked=? active=?");

    std::vector<std::string> states;
    LoginSession::Events events;
    events.changed = [&](const State& state) { states.push_back(describe(state)); };
    auto observation = session->observe(main, events);
    auto seen = [&](std::size_t n) { return main.runUntil([&] { return states.size() >= n; }, 10s); };

    auto logind = std::make_unique<TestLogind>(TestLogind::Options{.sessions = {{"c1", true, true}}});
    ASSERT_TRUE(seen(1));
    logind.reset();
    ASSERT_TRUE(seen(2));
    logind = std::make_unique<TestLogind>();
    ASSERT_TRUE(seen(3));
    EXPECT_EQ(states, (std::vector<std::string>{"locked=yes active=yes", "locked=? active=?",
                                                "locked=no active=yes"}));
    EXPECT_EQ(occorrenze(log.lines(), "logind is not on the system bus") +
                  occorrenze(log.lines(), "logind left the system bus"),
              1);
}

TEST_F(LogindOnPrivateBus, RefusedInhibitorIsReportedAndOneDroppedBeforeItsAnswerIsLetGo) {
    TestLogind logind;
    auto session = started("c1");

    logind.refuseInhibitors(true);
    std::optional<LoginSession::InhibitOutcome> refused;
    auto held = session->inhibit(LoginSession::Inhibit::idle, stayAwake, main,
                                 [&](const LoginSession::InhibitOutcome& outcome) { refused = outcome; });
    ASSERT_TRUE(main.runUntil([&] { return refused.has_value(); }, 10s));
    EXPECT_FALSE(refused->taken);
    EXPECT_NE(refused->failure.find("AccessDenied"), std::string::npos) << refused->failure;

    logind.refuseInhibitors(false);
    bool answered = false;
    auto dropped = session->inhibit(LoginSession::Inhibit::sleep, stayAwake, main,
                                    [&](const LoginSession::InhibitOutcome&) { answered = true; });
    dropped.reset();
    connection->sync([](sd_bus*) {});
    main.drain();
    EXPECT_FALSE(answered);
    ASSERT_EQ(logind.inhibitors().size(), 1u);
    EXPECT_TRUE(logind.released(0, 5s)) << "an inhibitor whose handle went before the answer stays held";
}

} // namespace
} // namespace orvanto
