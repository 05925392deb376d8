#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvanto {

// Lets a cancel on one thread wait out a handler running on another, so
// that no handler starts or is still running once cancel() has returned,
// while a handler that cancels itself is not made to wait for itself.
class HandlerGate {
public:
    enum class Cancelled { outside, insideHandler };

    // False once cancelled; otherwise the handler counts as running on this
    // thread until leave().
    bool enter();
    void leave();

    // Marks the gate cancelled and, from any thread but the handler's own,
    // waits for a running handler to leave.
    Cancelled cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable left_;
    bool cancelled_ = false;
    bool running_ = false;
    std::thread::id runner_;
};

} // namespace orvanto
