#pragma once

#include <functional>
#include <memory>

namespace orvanto {

class DispatchQueue;

// Watches a descriptor and calls its handler on a serial queue while the
// descriptor has something to read; the handler does the reading.
//
// The source owns the descriptor: cancel() stops the watch and then closes
// it, as the only place it is ever closed, so a read in progress never
// meets a closed or reused descriptor. Cancelled from another thread while
// the handler runs, cancel() waits for the handler to end, then closes;
// cancelled from inside the handler, the descriptor closes as soon as the
// handler returns. Destroying the source cancels it.
class ReadSource {
public:
    using Handler = std::function<void()>;

    // Takes `fd` even when it throws (std::system_error, e.g. for a
    // descriptor that cannot be watched), closing it then.
    ReadSource(DispatchQueue& queue, int fd, Handler handler);
    ~ReadSource();

    ReadSource(ReadSource&& other) noexcept = default;
    ReadSource& operator=(ReadSource&& other) noexcept;

    void cancel();

    // On the queue's thread: stop calling the handler, though the
    // descriptor stays readable, until resume().
    void suspend();
    void resume();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace orvanto
