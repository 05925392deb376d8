#include "platform/dispatch/WorkQueue.hpp"

#include "platform/dispatch/Deadlines.hpp"

#include <algorithm>

namespace orvanto {

WorkQueue::WorkQueue(std::string label, Clock& clock)
    : label_(std::move(label)), clock_(clock), deadlines_(std::make_shared<Deadlines>(label_, clock)) {}

WorkQueue::~WorkQueue() = default;

void WorkQueue::asyncAfter(Clock::Duration delay, Work work) {
    deadlines_->add(clock_.now() + std::max(delay, Clock::Duration::zero()), std::move(work));
}

} // namespace orvanto
