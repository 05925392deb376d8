#include "platform/notifications/NotificationCenter.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(NotificationCenter, PostRunsObserversOnThePosterBeforeReturning) {
    NotificationCenter centre;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    auto first = centre.addObserver("Cambiata", [&] {
        calls.push_back("first");
        threads.push_back(std::this_thread::get_id());
    });
    auto second = centre.addObserver("Cambiata", [&] {
        calls.push_back("second");
        threads.push_back(std::this_thread::get_id());
    });
    auto other = centre.addObserver("Altra", [&] { calls.push_back("other"); });

    centre.post("Cambiata");

    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(threads, (std::vector{std::this_thread::get_id(), std::this_thread::get_id()}));
    centre.post("Nessuno");
    EXPECT_EQ(calls.size(), 2u);
}

TEST(NotificationCenter, DestroyedRegistrationIsNotCalled) {
    NotificationCenter centre;
    int calls = 0;
    {
        auto registration = centre.addObserver("N", [&] { ++calls; });
        centre.post("N");
    }
    centre.post("N");
    EXPECT_EQ(calls, 1);

    auto kept = centre.addObserver("N", [&] { ++calls; });
    auto moved = std::move(kept);
    EXPECT_FALSE(kept);
    centre.post("N");
    EXPECT_EQ(calls, 2) << "a moved registration still observes, once";
    moved = NotificationCenter::Registration{};
    centre.post("N");
    EXPECT_EQ(calls, 2) << "assigning over a registration ends it";
}

TEST(NotificationCenter, ObserverMayRemoveItselfOrAnotherDuringAPost) {
    NotificationCenter centre;
    int selfCalls = 0, victimCalls = 0, lastCalls = 0;
    NotificationCenter::Registration self, victim;
    self = centre.addObserver("N", [&] {
        ++selfCalls;
        self = {};   // must neither deadlock nor touch freed memory
        victim = {}; // registered after us: not run in this post
    });
    victim = centre.addObserver("N", [&] { ++victimCalls; });
    auto last = centre.addObserver("N", [&] { ++lastCalls; });

    centre.post("N");
    centre.post("N");

    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(lastCalls, 2);
}

TEST(NotificationCenter, ObserverWithAQueueRunsThereWithoutThePosterWaiting) {
    NotificationCenter centre;
    DispatchQueue queue("notify.test");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> ranOnQueue;
    auto registration = centre.addObserver("N", queue, [&] {
        released.wait();
        ranOnQueue.set_value(queue.isCurrent());
    });

    centre.post("N"); // would never return if it waited for the handler
    release.set_value();
    auto result = ranOnQueue.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

// A poster's address reaches the observers that ask for it, on the poster's
// thread and on a queue alike; those that do not ask still hear the post.
TEST(NotificationCenter, ObserversWithASenderHearThePostersAddress) {
    NotificationCenter centre;
    DispatchQueue queue("notify.sender");
    const int poster = 0;
    std::vector<const void*> heard;
    int plain = 0;
    std::promise<const void*> onQueue;
    auto withSender = centre.addObserver("N", [&](const void* sender) { heard.push_back(sender); });
    auto without = centre.addObserver("N", [&] { ++plain; });
    auto queued = centre.addObserver("N", queue, [&](const void* sender) { onQueue.set_value(sender); });

    centre.post("N", &poster);
    auto fromQueue = onQueue.get_future();
    ASSERT_EQ(fromQueue.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(fromQueue.get(), &poster);
    queued = {};
    centre.post("N");

    EXPECT_EQ(heard, (std::vector<const void*>{&poster, nullptr}));
    EXPECT_EQ(plain, 2);
}

TEST(NotificationCenter, QueuedDeliveryIsDroppedOnceTheRegistrationIsGone) {
    NotificationCenter centre;
    DispatchQueue queue("notify.test");
    std::promise<void> release;
    std::atomic<int> calls = 0;
    auto registration = centre.addObserver("N", queue, [&] { ++calls; });

    queue.async([future = release.get_future().share()] { future.wait(); });
    centre.post("N"); // queued behind the blocked item
    registration = {};
    release.set_value();
    queue.sync([] {});
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, UnregisteringWaitsForAHandlerRunningOnAnotherThread) {
    NotificationCenter centre;
    std::promise<void> entered, release;
    std::atomic<bool> handlerDone = false;
    auto registration = centre.addObserver("N", [&, future = release.get_future().share()] {
        entered.set_value();
        future.wait();
        handlerDone = true;
    });
    std::thread poster([&] { centre.post("N"); });
    entered.get_future().wait();

    auto unregistered = std::async(std::launch::async, [&] { registration = {}; });
    EXPECT_EQ(unregistered.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    unregistered.get();
    EXPECT_TRUE(handlerDone);
    poster.join();
}

TEST(NotificationCenter, RegistrationMayOutliveItsCentre) {
    std::optional<NotificationCenter> centre(std::in_place);
    auto witness = std::make_shared<int>(0);
    auto registration = centre->addObserver("N", [witness] {});
    EXPECT_EQ(witness.use_count(), 2);
    centre.reset();
    EXPECT_TRUE(registration) << "still registered: nothing is undone behind its back";
    registration = {};
    EXPECT_FALSE(registration);
    EXPECT_EQ(witness.use_count(), 1) << "the handler goes with its registration, though the centre is gone";
}

} // namespace
} // namespace orvanto
