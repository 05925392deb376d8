#pragma once

#include <chrono>
#include <future>

namespace orvanto {

// The time base of queues and timers. Production code uses Clock::steady();
// tests hand a ManualClock to the queues they build, so that delays and
// timers fire when the test moves time, never by waiting.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    // Keeps deadlines on a clock that is moved by hand.
    class Watcher {
    public:
        // Called after every move. A valid future completes once what became
        // due has run; an invalid one means "woken, nothing to wait for".
        virtual std::future<void> timeMoved() = 0;

    protected:
        ~Watcher() = default;
    };

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // A clock that moves by itself answers false and never calls `watcher`:
    // its deadlines are waited for in real time. A clock moved by hand keeps
    // `watcher` and calls it on every move until unwatch() returns.
    virtual bool watch(Watcher& watcher) = 0;
    virtual void unwatch(Watcher& watcher) = 0;

    // std::chrono::steady_clock, shared by the whole process.
    static Clock& steady();
};

} // namespace orvanto
