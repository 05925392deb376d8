#pragma once

#include "platform/dispatch/Clock.hpp"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace orvanto {

// A clock that moves only when told to. Every queue built on it keeps its
// delays and timers on this time; advance() makes them fire.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint{});

    TimePoint now() const override;
    bool watch(Watcher& watcher) override;
    void unwatch(Watcher& watcher) override;

    // Moves time forward by `by` (negative: std::invalid_argument) and
    // returns once every serial queue on this clock has run what became due.
    // Main run loops are only woken: what became due on them runs at their
    // next drain. Called from a serial queue's own thread, it does not wait
    // for that queue.
    void advance(Duration by);

    // How many queues run on it now: one destroyed from its own work leaves
    // the clock only as its destructor ends.
    std::size_t watchers();

private:
    std::atomic<TimePoint> now_;
    std::mutex mutex_;
    std::vector<Watcher*> watchers_;
};

} // namespace orvanto
