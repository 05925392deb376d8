#include "platform/dispatch/DispatchTimer.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

TEST(DispatchTimer, RepeatingTimerFiresAtEachIntervalAndCoalescesMissedTicks) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    int ticks = 0;
    DispatchTimer timer(queue, 100ms, [&] { ++ticks; });

    struct Step {
        std::chrono::milliseconds by;
        int ticks;
    };
    const Step steps[] = {
        {99ms, 0},  {1ms, 1}, {100ms, 2},
        {350ms, 3}, // 300, 400 and 500 were due: one tick, the next one at 600
        {49ms, 3},  {1ms, 4},
    };
    for (const auto& step : steps) {
        clock.advance(step.by);
        EXPECT_EQ(queue.sync([&] { return ticks; }), step.ticks) << "after +" << step.by.count() << "ms";
    }
}

TEST(DispatchTimer, TimersAndDelayedWorkShareOneDeadlineOrder) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    std::vector<std::string> ran;
    DispatchTimer timer(queue, 100ms, [&] { ran.push_back("tick"); });
    queue.asyncAfter(150ms, [&] { ran.push_back("150"); });
    queue.asyncAfter(100ms, [&] { ran.push_back("100"); });
    DispatchTimer once(queue, 120ms, [&] { ran.push_back("once"); }, DispatchTimer::Repeat::once);

    // The tick due at 200 is coalesced with the one at 100: one jump, one tick.
    clock.advance(250ms);
    EXPECT_EQ(queue.sync([&] { return ran; }), (std::vector<std::string>{"tick", "100", "once", "150"}));
    clock.advance(50ms);
    EXPECT_EQ(queue.sync([&] { return ran; }), (std::vector<std::string>{"tick", "100", "once", "150", "tick"}));
    clock.advance(1s);
    EXPECT_EQ(queue.sync([&] { return ran; }),
              (std::vector<std::string>{"tick", "100", "once", "150", "tick", "tick"}));
}

TEST(DispatchTimer, CancelledFromItsOwnHandlerItStops) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    int ticks = 0;
    std::optional<DispatchTimer> timer;
    timer.emplace(queue, 10ms, [&] {
        if (++ticks == 3) timer->cancel();
    });
    for (int i = 0; i < 10; ++i) clock.advance(10ms);
    EXPECT_EQ(queue.sync([&] { return ticks; }), 3);
}

TEST(DispatchTimer, CancelFromAnotherThreadWaitsForTheRunningHandler) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    std::atomic<int> ticks = 0;
    std::atomic<bool> finished = false;
    std::promise<void> entered;
    DispatchTimer timer(queue, 10ms, [&] {
        if (++ticks == 1) entered.set_value();
        std::this_thread::sleep_for(30ms);
        finished = true;
    });
    std::thread mover([&] { clock.advance(10ms); });
    entered.get_future().wait();
    timer.cancel();
    EXPECT_TRUE(finished);
    mover.join();

    clock.advance(1s);
    queue.sync([] {});
    EXPECT_EQ(ticks, 1);
}

TEST(DispatchTimer, DestroyingTheTimerCancelsItAndReleasesTheHandler) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    int ticks = 0;
    {
        DispatchTimer timer(queue, 10ms, [&ticks, token = std::move(token)] { ++ticks; });
        clock.advance(10ms);
    }
    EXPECT_TRUE(held.expired());
    clock.advance(1s);
    EXPECT_EQ(queue.sync([&] { return ticks; }), 1);
}

TEST(DispatchTimer, MovedTimerKeepsRunningAndAssignmentCancelsTheOldOne) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    int a = 0, b = 0;
    DispatchTimer first(queue, 10ms, [&] { ++a; });
    DispatchTimer kept(std::move(first));
    kept = DispatchTimer(queue, 10ms, [&] { ++b; });
    clock.advance(10ms);
    EXPECT_EQ(queue.sync([&] { return std::pair{a, b}; }), std::pair(0, 1));
}

TEST(DispatchTimer, RepeatingTimerNeedsAPositiveInterval) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    EXPECT_THROW(DispatchTimer(queue, 0ms, [] {}), std::invalid_argument);
    bool fired = false;
    DispatchTimer once(queue, 0ms, [&] { fired = true; }, DispatchTimer::Repeat::once);
    EXPECT_TRUE(queue.sync([&] { return fired; }));
}

TEST(DispatchTimer, RunsOnTheRealClock) {
    DispatchQueue queue("orvanto.test");
    std::atomic<int> ticks = 0;
    std::promise<void> third;
    DispatchTimer timer(queue, 2ms, [&] {
        if (++ticks == 3) third.set_value();
    });
    ASSERT_EQ(third.get_future().wait_for(10s), std::future_status::ready);
    timer.cancel();
    int atCancel = ticks;
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(queue.sync([&] { return ticks.load(); }), atCancel);
}
