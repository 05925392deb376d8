#include "platform/dispatch/MainQueue.hpp"

#include "platform/dispatch/Deadlines.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvanto {

struct MainQueue::Impl {
    // Sets the flag runUntil() sleeps on and wakes it, with `mutex` held: an
    // owner that waits for an item may destroy the queue as soon as it can
    // take the lock, so nothing of the queue is touched after releasing it.
    // Answers the host's hook, which the caller runs after the lock.
    std::shared_ptr<const std::function<void()>> signalLocked() {
        signalled = true;
        woken.notify_one();
        return wakeUp;
    }

    void signal() {
        std::shared_ptr<const std::function<void()>> hook;
        {
            std::lock_guard guard(mutex);
            hook = signalLocked();
        }
        if (hook) (*hook)();
    }

    const std::thread::id owner = std::this_thread::get_id();
    bool manualClock = false;
    std::mutex mutex;
    std::condition_variable woken;
    bool signalled = false;
    std::vector<Work> pending;
    // Shared so that a post copies a pointer, not the function, under the lock.
    std::shared_ptr<const std::function<void()>> wakeUp;
};

MainQueue::MainQueue(Clock& clock) : WorkQueue("main", clock), impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->manualClock = deadlines()->open(Deadlines::Owner{
        [impl] { impl->signal(); },
        [impl]() -> std::future<void> {
            impl->signal();
            return {};
        },
    });
}

MainQueue::~MainQueue() { deadlines()->close(); }

MainQueue& MainQueue::shared() {
    // Never destroyed: a queue thread the process does not join may still
    // post here while the process exits.
    static MainQueue* queue = new MainQueue;
    return *queue;
}

void MainQueue::async(Work work) {
    std::shared_ptr<const std::function<void()>> hook;
    {
        // Queued and signalled in one hold of the lock: once the item can be
        // drained, this call no longer needs the queue.
        std::lock_guard guard(impl_->mutex);
        impl_->pending.push_back(std::move(work));
        hook = impl_->signalLocked();
    }
    if (hook) (*hook)();
}

bool MainQueue::isCurrent() const { return std::this_thread::get_id() == impl_->owner; }

void MainQueue::setWakeUp(std::function<void()> wakeUp) {
    auto hook = wakeUp ? std::make_shared<const std::function<void()>>(std::move(wakeUp)) : nullptr;
    std::lock_guard guard(impl_->mutex);
    impl_->wakeUp = std::move(hook);
}

std::optional<Clock::Duration> MainQueue::drain() {
    if (!isCurrent()) throw std::logic_error("MainQueue::drain called off the main thread");
    // A local batch keeps a nested drain (work that runs the loop while it
    // waits) from running an item twice.
    std::vector<Work> batch;
    {
        std::lock_guard guard(impl_->mutex);
        batch.swap(impl_->pending);
    }
    for (const Work& work : batch) runWork(label(), work);
    batch.clear();
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->pending.empty()) impl_->pending.swap(batch);
    }
    deadlines()->runDue();
    auto next = deadlines()->next();
    if (!next) return std::nullopt;
    return std::max(*next - clock().now(), Clock::Duration::zero());
}

bool MainQueue::runUntil(const std::function<bool()>& done, Clock::Duration timeout) {
    // Bounded so that "run for ever" (Duration::max()) cannot overflow the deadline.
    constexpr Clock::Duration longest = std::chrono::hours(24 * 365 * 100);
    const auto end = std::chrono::steady_clock::now() + std::min(timeout, longest);
    for (;;) {
        {
            std::lock_guard guard(impl_->mutex);
            impl_->signalled = false;
        }
        auto next = drain();
        if (done()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        auto until = end;
        // On a hand-moved clock a deadline is reached by advance(), which wakes us.
        if (next && !impl_->manualClock) until = std::min(until, now + *next);
        std::unique_lock lock(impl_->mutex);
        impl_->woken.wait_until(lock, until, [this] { return impl_->signalled; });
    }
}

} // namespace orvanto
