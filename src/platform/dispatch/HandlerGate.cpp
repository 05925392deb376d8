#include "platform/dispatch/HandlerGate.hpp"

namespace orvanto {

bool HandlerGate::enter() {
    std::lock_guard guard(mutex_);
    if (cancelled_) return false;
    running_ = true;
    runner_ = std::this_thread::get_id();
    return true;
}

void HandlerGate::leave() {
    std::lock_guard guard(mutex_);
    running_ = false;
    left_.notify_all();
}

HandlerGate::Cancelled HandlerGate::cancel() {
    std::unique_lock lock(mutex_);
    cancelled_ = true;
    if (running_ && runner_ == std::this_thread::get_id()) return Cancelled::insideHandler;
    left_.wait(lock, [this] { return !running_; });
    return Cancelled::outside;
}

bool HandlerGate::cancelled() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
}

} // namespace orvanto
