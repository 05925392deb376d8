#include "platform/dispatch/DispatchQueue.hpp"

#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include "support/CapturedLog.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

TEST(DispatchQueue, WorkFromManyThreadsKeepsEachThreadsOrder) {
    DispatchQueue queue("orvanto.test");
    std::vector<std::pair<int, int>> seen; // touched only on the queue
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) queue.async([&seen, t, i] { seen.emplace_back(t, i); });
        });
    for (auto& poster : posters) poster.join();
    auto result = queue.sync([&] { return seen; });

    ASSERT_EQ(result.size(), 8000u);
    std::vector<int> last(4, -1);
    for (auto [t, i] : result) {
        EXPECT_EQ(i, last[t] + 1) << "thread " << t;
        last[t] = i;
    }
}

TEST(DispatchQueue, WorkQueuedFromTheQueueKeepsItsPlaceAgainstLaterOutsideWork) {
    // B is queued by a work item before C is queued from outside, and C only
    // after the test learnt that B was queued: B must run first.
    DispatchQueue queue("orvanto.test");
    std::vector<char> order;
    std::promise<void> queuedB;
    std::promise<void> finishA;
    queue.async([&] {
        queue.async([&] { order.push_back('B'); });
        queuedB.set_value();
        finishA.get_future().wait();
    });
    queuedB.get_future().wait();
    queue.async([&] { order.push_back('C'); });
    finishA.set_value();
    EXPECT_EQ(queue.sync([&] { return order; }), (std::vector<char>{'B', 'C'}));
}

TEST(DispatchQueue, RunsOnItsOwnThreadNamedAfterTheLabel) {
    DispatchQueue queue("orvanto.send.io.extra");
    EXPECT_FALSE(queue.isCurrent());
    auto [current, name] = queue.sync([&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        return std::pair{queue.isCurrent(), std::string(buffer)};
    });
    EXPECT_TRUE(current);
    EXPECT_EQ(name, "orvanto.send.io");
}

TEST(DispatchQueue, SyncHandsBackResultSideEffectAndException) {
    DispatchQueue queue("orvanto.test");
    int touched = 0;
    queue.sync([&] { touched = 7; });
    EXPECT_EQ(touched, 7);
    EXPECT_EQ(queue.sync([] { return std::string("fatto"); }), "fatto");
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(queue.sync([] { return 1; }), 1);
}

TEST(DispatchQueue, SyncFromItsOwnQueueIsRefused) {
    DispatchQueue queue("orvanto.test");
    std::promise<std::string> refusal;
    queue.async([&] {
        try {
            queue.sync([] {});
            refusal.set_value("ran");
        } catch (const std::logic_error& error) {
            refusal.set_value(error.what());
        }
    });
    auto outcome = refusal.get_future();
    ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
    EXPECT_NE(outcome.get().find("orvanto.test"), std::string::npos);
}

TEST(DispatchQueue, EscapingExceptionIsLoggedAndLaterWorkStillRuns) {
    CapturedLog log;
    DispatchQueue queue("orvanto.capture");
    bool after = false;
    queue.async([] { throw std::runtime_error("frame lost"); });
    queue.async([] { throw 42; });
    queue.async([&] { after = true; });
    EXPECT_TRUE(queue.sync([&] { return after; }));

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[Dispatch] "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("orvanto.capture"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("frame lost"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[Dispatch] "), std::string::npos) << lines[1];
}

TEST(DispatchQueue, DelayedWorkRunsWhenTheClockIsAdvancedPastInDeadlineOrder) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    std::vector<std::string> ran;
    auto record = [&](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    queue.asyncAfter(30ms, record("30"));
    queue.asyncAfter(10ms, record("10a"));
    queue.asyncAfter(20ms, record("20"));
    queue.asyncAfter(10ms, record("10b"));

    struct Step {
        std::chrono::milliseconds by;
        std::vector<std::string> expected;
    };
    const Step steps[] = {
        {9ms, {}},
        {1ms, {"10a", "10b"}},
        {9ms, {"10a", "10b"}},
        {1ms, {"10a", "10b", "20"}},
        {9ms, {"10a", "10b", "20"}},
        {1ms, {"10a", "10b", "20", "30"}},
    };
    for (const auto& step : steps) {
        clock.advance(step.by);
        EXPECT_EQ(queue.sync([&] { return ran; }), step.expected) << "after +" << step.by.count() << "ms";
    }
}

TEST(DispatchQueue, NegativeOrZeroDelayRunsWithoutAdvancing) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    int ran = 0;
    queue.asyncAfter(-5s, [&] { ++ran; });
    queue.asyncAfter(0s, [&] { ++ran; });
    EXPECT_EQ(queue.sync([&] { return ran; }), 2);
}

TEST(DispatchQueue, AdvancingFromTheQueueItselfDoesNotWaitForIt) {
    ManualClock clock;
    DispatchQueue queue("orvanto.test", clock);
    bool fired = false;
    queue.asyncAfter(5ms, [&] { fired = true; });
    queue.sync([] {}); // the delayed item is registered
    std::promise<bool> firedDuringAdvance;
    queue.async([&] {
        clock.advance(5ms);
        firedDuringAdvance.set_value(fired);
    });
    EXPECT_FALSE(firedDuringAdvance.get_future().get());
    EXPECT_TRUE(queue.sync([&] { return fired; }));
}

TEST(DispatchQueue, DelayedWorkOnTheRealClockIsNotEarly) {
    DispatchQueue queue("orvanto.test");
    std::promise<std::chrono::steady_clock::time_point> ranAt;
    auto start = std::chrono::steady_clock::now();
    queue.asyncAfter(20ms, [&] { ranAt.set_value(std::chrono::steady_clock::now()); });
    auto ran = ranAt.get_future();
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    EXPECT_GE(ran.get() - start, 20ms);
}

TEST(DispatchQueue, DestructionRunsQueuedWorkAndDropsDelayedWork) {
    ManualClock clock;
    auto queue = std::make_unique<DispatchQueue>("orvanto.test", clock);
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> delayedCapture = token;
    std::atomic<bool> delayedRan = false;
    queue->asyncAfter(1ms, [token = std::move(token), &delayedRan] { delayedRan = true; });

    std::vector<int> ran;
    queue->async([] { std::this_thread::sleep_for(30ms); }); // keeps the rest queued
    for (int i = 0; i < 100; ++i) queue->async([&ran, i] { ran.push_back(i); });
    queue.reset();

    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
    EXPECT_TRUE(delayedCapture.expired());
    clock.advance(1s);
    EXPECT_FALSE(delayedRan);
}

TEST(DispatchQueue, DestroyedFromItsOwnWorkItStillFinishesWhatWasQueued) {
    ManualClock clock;
    auto queue = std::make_unique<DispatchQueue>("orvanto.test", clock);
    DispatchQueue* raw = queue.get();
    std::vector<std::string> ran;
    std::promise<void> finished;
    std::promise<void> allQueued;
    raw->asyncAfter(1ms, [&] { ran.push_back("delayed"); });
    raw->async([go = allQueued.get_future().share()] { go.wait(); });
    raw->async([&] {
        queue.reset();
        ran.push_back("destroyed");
    });
    raw->async([&] {
        // The queue object is gone; only its thread runs what was queued.
        ran.push_back("queued");
    });
    raw->async([&] { finished.set_value(); });
    allQueued.set_value();
    ASSERT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
    clock.advance(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"destroyed", "queued"}));
}

TEST(DispatchQueue, DestroyedFromItsOwnWorkItsThreadCountsAsAGlobalItemUntilItEnds) {
    // Nobody joins that thread: the process's way out waits for the global queue's items.
    auto queue = std::make_unique<DispatchQueue>("orvanto.test");
    DispatchQueue* raw = queue.get();
    std::promise<void> allQueued;
    std::promise<void> destroyed;
    std::promise<void> release;
    raw->async([go = allQueued.get_future().share()] { go.wait(); });
    raw->async([&] {
        queue.reset();
        destroyed.set_value();
    });
    raw->async([go = release.get_future().share()] { go.wait(); });
    allQueued.set_value();
    ASSERT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(GlobalQueue::labels(), std::vector<std::string>{"orvanto.test"});
    EXPECT_FALSE(GlobalQueue::waitIdle(100ms));
    release.set_value();
    EXPECT_TRUE(GlobalQueue::waitIdle(10s));
}

// Delayed work added from another thread becomes the earliest deadline and
// tells the queue; the owner that saw it run may destroy the queue while
// that call is still returning.
TEST(DispatchQueue, OwnerMayDestroyTheQueueAsSoonAsDelayedWorkFromAnotherThreadRan) {
    for (int round = 0; round < 300; ++round) {
        auto queue = std::make_unique<DispatchQueue>("orvanto.test");
        std::promise<void> ran;
        auto seen = ran.get_future();
        std::thread poster([&, raw = queue.get()] { raw->asyncAfter(0ms, [&] { ran.set_value(); }); });
        ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
        queue.reset();
        poster.join();
    }
}
