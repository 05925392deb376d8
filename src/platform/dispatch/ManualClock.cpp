#include "platform/dispatch/ManualClock.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvanto {

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimePoint ManualClock::now() const { return now_.load(); }

bool ManualClock::watch(Watcher& watcher) {
    std::lock_guard guard(mutex_);
    watchers_.push_back(&watcher);
    return true;
}

void ManualClock::unwatch(Watcher& watcher) {
    std::lock_guard guard(mutex_);
    std::erase(watchers_, &watcher);
}

std::size_t ManualClock::watchers() {
    std::lock_guard guard(mutex_);
    return watchers_.size();
}

void ManualClock::advance(Duration by) {
    if (by < Duration::zero()) throw std::invalid_argument("ManualClock::advance: time only moves forward");
    std::vector<std::future<void>> settled;
    {
        // Watchers are called under the lock so that none is unwatched (and
        // gone) midway; the waiting happens after it, because what runs on a
        // queue may build or destroy another queue on this clock.
        std::lock_guard guard(mutex_);
        now_.store(now_.load() + by);
        settled.reserve(watchers_.size());
        for (Watcher* watcher : watchers_) settled.push_back(watcher->timeMoved());
    }
    for (auto& done : settled)
        if (done.valid()) done.wait();
}

} // namespace orvanto
