#include "platform/dispatch/DispatchTimer.hpp"

#include "platform/dispatch/Deadlines.hpp"
#include "platform/dispatch/HandlerGate.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvanto {

class DispatchTimer::Core final : public Deadlines::Timer, public std::enable_shared_from_this<Core> {
public:
    Core(std::weak_ptr<Deadlines> deadlines, Clock::Duration interval, Handler handler, Repeat repeat)
        : deadlines_(std::move(deadlines)), interval_(interval), handler_(std::move(handler)), repeat_(repeat) {}

    void fire(Deadlines& deadlines, Clock::TimePoint deadline) override {
        if (!gate_.enter()) return;
        runWork(deadlines.label(), handler_);
        // Re-armed before leaving the gate, so that a cancel waiting for this
        // handler finds the new entry and removes it.
        if (repeat_ == Repeat::every && !gate_.cancelled()) {
            auto missed = (deadlines.clock().now() - deadline) / interval_;
            deadlines.add(deadline + (missed + 1) * interval_, shared_from_this(), false);
        }
        gate_.leave();
    }

    void cancel() {
        gate_.cancel();
        if (auto deadlines = deadlines_.lock()) deadlines->erase(*this);
    }

private:
    std::weak_ptr<Deadlines> deadlines_;
    const Clock::Duration interval_;
    const Handler handler_;
    const Repeat repeat_;
    HandlerGate gate_;
};

DispatchTimer::DispatchTimer(WorkQueue& queue, Clock::Duration interval, Handler handler, Repeat repeat) {
    if (repeat == Repeat::every && interval <= Clock::Duration::zero())
        throw std::invalid_argument("DispatchTimer: a repeating timer needs a positive interval");
    const auto& deadlines = queue.deadlines_;
    core_ = std::make_shared<Core>(deadlines, interval, std::move(handler), repeat);
    deadlines->add(queue.clock().now() + std::max(interval, Clock::Duration::zero()), core_);
}

DispatchTimer::~DispatchTimer() { cancel(); }

DispatchTimer& DispatchTimer::operator=(DispatchTimer&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
    }
    return *this;
}

void DispatchTimer::cancel() {
    if (core_) core_->cancel();
}

} // namespace orvanto
