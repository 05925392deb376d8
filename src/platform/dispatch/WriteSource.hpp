#pragma once

#include <functional>
#include <memory>

namespace orvanto {

class DispatchQueue;

// Calls its handler once on a serial queue when the descriptor can take
// more bytes, each time it is armed; the handler does the writing.
//
// The source owns the descriptor (a duplicate, when a ReadSource owns the
// original) and closes it as ReadSource does: cancel() waits out a handler
// running on another thread; destroying the source cancels it.
class WriteSource {
public:
    using Handler = std::function<void()>;

    // Takes `fd` even when it throws, closing it then.
    WriteSource(DispatchQueue& queue, int fd, Handler handler);
    ~WriteSource();

    WriteSource(WriteSource&& other) noexcept = default;
    WriteSource& operator=(WriteSource&& other) noexcept;

    // On the queue's thread: waits for writability once, unless a wait is
    // already armed.
    void arm();
    void cancel();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace orvanto
