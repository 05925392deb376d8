#include "platform/dispatch/WriteSource.hpp"

#include "platform/dispatch/DispatchQueueImpl.hpp"
#include "platform/dispatch/HandlerGate.hpp"

#include <unistd.h>

#include <mutex>

namespace orvanto {

struct WriteSource::Core {
    Core(std::shared_ptr<DispatchQueue::Impl> queue, int fd, Handler handler)
        : queue(std::move(queue)), descriptor(this->queue->io, fd), handler(std::move(handler)) {}

    void writable() {
        armed = false;
        if (!gate.enter()) return;
        runWork(queue->label, handler);
        const bool cancelledInside = gate.cancelled();
        gate.leave();
        if (cancelledInside) close();
    }

    void close() {
        std::lock_guard guard(closing);
        asio::error_code ignored;
        descriptor.close(ignored);
    }

    // Declared first: the io_context must outlive the descriptor.
    const std::shared_ptr<DispatchQueue::Impl> queue;
    asio::posix::stream_descriptor descriptor;
    const Handler handler;
    HandlerGate gate;
    std::mutex closing;
    // Only on the queue's thread.
    bool armed = false;
};

WriteSource::WriteSource(DispatchQueue& queue, int fd, Handler handler) {
    try {
        core_ = std::make_shared<Core>(queue.impl_, fd, std::move(handler));
    } catch (...) {
        ::close(fd);
        throw;
    }
}

WriteSource::~WriteSource() { cancel(); }

WriteSource& WriteSource::operator=(WriteSource&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
    }
    return *this;
}

void WriteSource::arm() {
    if (!core_ || core_->armed || core_->gate.cancelled()) return;
    core_->armed = true;
    // Held weakly: a pending wait must not keep a dropped source alive.
    core_->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                                 [weak = std::weak_ptr<Core>(core_)](const asio::error_code& error) {
                                     auto core = weak.lock();
                                     if (!core || error == asio::error::operation_aborted) return;
                                     core->writable();
                                 });
}

void WriteSource::cancel() {
    if (!core_) return;
    if (core_->gate.cancel() == HandlerGate::Cancelled::insideHandler) return;
    core_->close();
}

} // namespace orvanto
