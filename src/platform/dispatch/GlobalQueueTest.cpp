#include "platform/dispatch/GlobalQueue.hpp"

#include "support/CapturedLog.hpp"

#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

struct Attesa {
    std::mutex m;
    std::condition_variable cv;
    int fatti = 0;
    void segna() {
        std::lock_guard lock(m);
        ++fatti;
        cv.notify_all();
    }
    bool fino(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return fatti >= n; });
    }
};

} // namespace

TEST(GlobalQueue, ItemsThatBlockNeverHoldEachOtherUp) {
    // The first item waits for the second: on one shared thread they would never end.
    Attesa attesa;
    std::mutex m;
    std::condition_variable cv;
    bool secondo = false;
    ASSERT_TRUE(GlobalQueue::async("orvanto.prova.1", [&] {
        {
            std::unique_lock lock(m);
            cv.wait_for(lock, 10s, [&] { return secondo; });
        }
        attesa.segna();
    }));
    ASSERT_TRUE(GlobalQueue::async("orvanto.prova.2", [&] {
        {
            std::lock_guard lock(m);
            secondo = true;
        }
        cv.notify_all();
        attesa.segna();
    }));
    EXPECT_TRUE(attesa.fino(2));
    EXPECT_TRUE(GlobalQueue::waitIdle(10s));
    EXPECT_EQ(GlobalQueue::running(), 0u);
}

TEST(GlobalQueue, WaitingForIdleWaitsForEveryItem) {
    std::mutex m;
    std::condition_variable cv;
    bool via = false;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(GlobalQueue::async("orvanto.prova", [&] {
            std::unique_lock lock(m);
            cv.wait_for(lock, 10s, [&] { return via; });
        }));
    EXPECT_EQ(GlobalQueue::running(), 3u);
    EXPECT_FALSE(GlobalQueue::waitIdle(50ms));
    {
        std::lock_guard lock(m);
        via = true;
    }
    cv.notify_all();
    EXPECT_TRUE(GlobalQueue::waitIdle(10s));
}

TEST(GlobalQueue, ThreadIsNamedAndAnEscapingExceptionIsLogged) {
    CapturedLog log;
    Attesa attesa;
    std::string nome;
    ASSERT_TRUE(GlobalQueue::async("orvanto.globale.di.prova", [&] {
        char testo[32] = {};
        pthread_getname_np(pthread_self(), testo, sizeof testo);
        nome = testo;
        attesa.segna();
        throw std::runtime_error("guasto di prova");
    }));
    ASSERT_TRUE(attesa.fino(1));
    EXPECT_EQ(nome, "orvanto.globale");
    for (auto limite = std::chrono::steady_clock::now() + 10s;
         log.lines().empty() && std::chrono::steady_clock::now() < limite;)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("guasto di prova"), std::string::npos) << log.lines()[0];
    EXPECT_TRUE(GlobalQueue::waitIdle(10s));
}

TEST(GlobalQueue, AnItemCountsUntilWhatItsClosureHoldsHasGone) {
    // The last hold of a listener may be the item's: it goes on the item's
    // thread, after the work, and may reach anything as it goes.
    struct Ultimo {
        std::shared_future<void> via;
        ~Ultimo() { via.wait_for(10s); }
    };
    std::promise<void> lascia;
    std::promise<void> corsa;
    auto ultimo = std::make_shared<Ultimo>();
    ultimo->via = lascia.get_future().share();
    ASSERT_TRUE(GlobalQueue::async("orvanto.prova", [ultimo = std::move(ultimo), &corsa] { corsa.set_value(); }));
    ASSERT_EQ(corsa.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(GlobalQueue::waitIdle(100ms));
    EXPECT_EQ(GlobalQueue::labels(), std::vector<std::string>{"orvanto.prova"});
    lascia.set_value();
    EXPECT_TRUE(GlobalQueue::waitIdle(10s));
}
