#pragma once

#include "platform/dispatch/Clock.hpp"

#include <functional>
#include <memory>
#include <string>

namespace orvanto {

class Deadlines;

// What the serial queues and the main queue have in common: work runs one
// item at a time, in submission order, on the queue's own thread; delays
// are measured on the queue's clock, which must outlive the queue.
class WorkQueue {
public:
    using Work = std::function<void()>;

    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;
    virtual ~WorkQueue();

    virtual void async(Work work) = 0;

    // Runs `work` once `delay` has passed on clock(); a negative delay counts
    // as none. Items due at the same moment run in submission order.
    void asyncAfter(Clock::Duration delay, Work work);

    // Whether the calling thread is the one this queue runs its work on.
    virtual bool isCurrent() const = 0;

    const std::string& label() const { return label_; }
    Clock& clock() const { return clock_; }

protected:
    WorkQueue(std::string label, Clock& clock);

    const std::shared_ptr<Deadlines>& deadlines() const { return deadlines_; }

private:
    friend class DispatchTimer;

    std::string label_;
    Clock& clock_;
    std::shared_ptr<Deadlines> deadlines_;
};

} // namespace orvanto
