#pragma once

#include "platform/dispatch/Clock.hpp"

#include <functional>
#include <memory>

namespace orvanto {

class WorkQueue;

// A timer whose handler runs on a queue (serial or main), first one
// interval after creation, then every interval (Repeat::every) or only
// that once (Repeat::once). Measured on the queue's clock. A tick missed
// because the queue was busy is not made up: the handler runs once and the
// next tick is the next multiple of the interval that is still ahead.
//
// The handler never runs after cancel() has returned: cancelled from
// another thread while the handler runs, cancel() waits for it to end;
// cancelled from inside the handler, it only marks the timer. Destroying
// the timer cancels it.
class DispatchTimer {
public:
    using Handler = std::function<void()>;
    enum class Repeat { every, once };

    // A repeating timer needs a positive interval (std::invalid_argument).
    DispatchTimer(WorkQueue& queue, Clock::Duration interval, Handler handler, Repeat repeat = Repeat::every);
    ~DispatchTimer();

    DispatchTimer(DispatchTimer&& other) noexcept = default;
    DispatchTimer& operator=(DispatchTimer&& other) noexcept;

    void cancel();

private:
    class Core;
    std::shared_ptr<Core> core_;
};

} // namespace orvanto
