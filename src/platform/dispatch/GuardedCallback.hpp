#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace orvanto {

template <class Signature>
class GuardedCallback;

// A closure slot that its owner may set again at any time while other
// threads call it: a call takes a copy under the slot's lock and runs it
// outside, so it never meets a closure half replaced, and a closure replaced
// meanwhile finishes the run it began. Calling an empty slot does nothing.
template <class... Args>
class GuardedCallback<void(Args...)> {
public:
    using Function = std::function<void(Args...)>;

    GuardedCallback() = default;
    GuardedCallback(const GuardedCallback&) = delete;
    GuardedCallback& operator=(const GuardedCallback&) = delete;

    GuardedCallback& operator=(Function function) {
        std::lock_guard lock(mutex_);
        function_ = std::move(function);
        return *this;
    }

    // The closure as it stands now, to hand on (for instance to a queue).
    Function get() const {
        std::lock_guard lock(mutex_);
        return function_;
    }

    explicit operator bool() const { return static_cast<bool>(get()); }

    void operator()(Args... args) const {
        if (Function function = get()) function(std::forward<Args>(args)...);
    }

private:
    mutable std::mutex mutex_;
    Function function_;
};

} // namespace orvanto
