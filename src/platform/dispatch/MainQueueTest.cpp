#include "platform/dispatch/MainQueue.hpp"

#include "platform/dispatch/DispatchTimer.hpp"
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

TEST(MainQueue, DrainRunsWhatWasQueuedButNotWhatThatQueues) {
    MainQueue main;
    std::vector<std::string> ran;
    main.async([&] { ran.push_back("a"); });
    main.async([&] {
        ran.push_back("b");
        main.async([&] { ran.push_back("c"); });
    });
    EXPECT_TRUE(ran.empty());
    main.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    main.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(MainQueue, DelayedWorkWaitsForTheClockAndDrainTellsHowLong) {
    ManualClock clock;
    MainQueue main(clock);
    std::vector<std::string> ran;
    main.asyncAfter(100ms, [&] { ran.push_back("100"); });
    main.asyncAfter(40ms, [&] { ran.push_back("40"); });

    EXPECT_EQ(main.drain(), std::optional<Clock::Duration>(40ms));
    clock.advance(39ms);
    EXPECT_EQ(main.drain(), std::optional<Clock::Duration>(1ms));
    EXPECT_TRUE(ran.empty());
    clock.advance(61ms);
    EXPECT_EQ(main.drain(), std::nullopt);
    EXPECT_EQ(ran, (std::vector<std::string>{"40", "100"}));
}

TEST(MainQueue, TimerRunsAtEachDrainAfterItsIntervalUntilItCancelsItself) {
    ManualClock clock;
    MainQueue main(clock);
    int ticks = 0;
    std::optional<DispatchTimer> timer;
    timer.emplace(main, 500ms, [&] {
        EXPECT_TRUE(main.isCurrent());
        if (++ticks == 2) timer->cancel();
    });
    for (int i = 0; i < 5; ++i) {
        clock.advance(500ms);
        main.drain();
    }
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(main.drain(), std::nullopt);
}

TEST(MainQueue, RunUntilRunsWorkPostedFromAnotherThreadOnTheMainThread) {
    MainQueue main;
    bool done = false;
    bool onMain = false;
    std::thread poster([&] {
        EXPECT_FALSE(main.isCurrent());
        std::this_thread::sleep_for(10ms);
        main.async([&] {
            onMain = main.isCurrent();
            done = true;
        });
    });
    EXPECT_TRUE(main.runUntil([&] { return done; }, 10s));
    poster.join();
    EXPECT_TRUE(onMain);
}

TEST(MainQueue, RunUntilSleepsUntilARealDeadlineAndGivesUpAtTheTimeout) {
    MainQueue main;
    bool fired = false;
    main.asyncAfter(15ms, [&] { fired = true; });
    EXPECT_TRUE(main.runUntil([&] { return fired; }, 10s));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(main.runUntil([] { return false; }, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(MainQueue, WakeUpHookIsCalledOnThePostingThread) {
    ManualClock clock;
    MainQueue main(clock);
    std::atomic<int> wakes = 0;
    std::thread::id wokenOn;
    main.setWakeUp([&] {
        wokenOn = std::this_thread::get_id();
        ++wakes;
    });
    bool ran = false;
    std::thread::id poster;
    std::thread([&] {
        poster = std::this_thread::get_id();
        main.async([&] { ran = true; });
    }).join();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(wokenOn, poster);
    main.drain();
    EXPECT_TRUE(ran);

    // An earlier deadline and a move of the clock wake the host as well.
    main.asyncAfter(10ms, [] {});
    EXPECT_EQ(wakes, 2);
    clock.advance(10ms);
    EXPECT_EQ(wakes, 3);
}

TEST(MainQueue, DrainOffTheMainThreadIsRefused) {
    MainQueue main;
    std::promise<bool> refused;
    std::thread([&] {
        try {
            main.drain();
            refused.set_value(false);
        } catch (const std::logic_error&) {
            refused.set_value(true);
        }
    }).join();
    EXPECT_TRUE(refused.get_future().get());
}

// The owner waits for an item posted from another thread and destroys the
// queue at once, while the posting call may still be returning: nothing of
// the queue may be touched after the item became runnable. Sanitizer builds
// report the use of a destroyed queue; many rounds give the race its chances.
TEST(MainQueue, OwnerMayDestroyTheQueueAsSoonAsAnItemFromAnotherThreadRan) {
    struct Case {
        const char* name;
        void (*post)(MainQueue&, std::atomic<bool>&);
    };
    const Case cases[] = {
        {"async", [](MainQueue& main, std::atomic<bool>& ran) { main.async([&ran] { ran = true; }); }},
        {"asyncAfter", [](MainQueue& main, std::atomic<bool>& ran) { main.asyncAfter(0ms, [&ran] { ran = true; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 300; ++round) {
            auto main = std::make_unique<MainQueue>();
            main->setWakeUp([] {});
            std::atomic<bool> ran = false;
            std::thread poster([&, raw = main.get()] { c.post(*raw, ran); });
            ASSERT_TRUE(main->runUntil([&] { return ran.load(); }, 10s));
            main.reset();
            poster.join();
        }
    }
}
