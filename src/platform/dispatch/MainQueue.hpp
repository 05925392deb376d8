#pragma once

#include "platform/dispatch/WorkQueue.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace orvanto {

// The application's main queue: engine state, windows and engine timers
// live on it. It has no thread of its own; its thread is the one that built
// it, and that thread runs its work by draining it, either from its own
// loop (runUntil) or from a host event loop told through setWakeUp().
//
// Destroying it drops the work that has not been drained.
class MainQueue final : public WorkQueue {
public:
    explicit MainQueue(Clock& clock = Clock::steady());
    ~MainQueue() override;

    // The process's main queue, bound to the thread that first asks for it:
    // main() asks before any other thread can.
    static MainQueue& shared();

    void async(Work work) override;
    bool isCurrent() const override;

    // Called, from whichever thread posts, after every async() and
    // whenever a delayed item becomes the earliest or a hand-moved clock
    // moves, so that a host event loop can schedule drain() on the main
    // thread. It must not drain from inside the call.
    void setWakeUp(std::function<void()> wakeUp);

    // Runs the work queued so far (not what that work queues in turn), then
    // what is due. Answers the time left until the next delayed item, if
    // any. Only on the queue's thread (std::logic_error elsewhere).
    std::optional<Clock::Duration> drain();

    // Drains as work arrives and deadlines pass until `done` answers true
    // (returns true) or `timeout` of real time has passed (returns false).
    // Never busy: between drains it sleeps until woken.
    bool runUntil(const std::function<bool()>& done, Clock::Duration timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto
