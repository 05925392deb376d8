#include "platform/dispatch/ReadSource.hpp"

#include "platform/dispatch/DispatchQueueImpl.hpp"
#include "platform/dispatch/HandlerGate.hpp"
#include "platform/log/Log.hpp"

#include <unistd.h>

#include <mutex>

namespace orvanto {

struct ReadSource::Core {
    Core(std::shared_ptr<DispatchQueue::Impl> queue, int fd, Handler handler)
        : queue(std::move(queue)), descriptor(this->queue->io, fd), handler(std::move(handler)) {}

    // Arms one wait for readability; on the queue's thread, inside the gate.
    // The wait holds the core weakly: a pending wait must not keep a
    // dropped source (and through it the io_context) alive.
    static void watch(const std::shared_ptr<Core>& core) {
        core->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                                    [weak = std::weak_ptr<Core>(core)](const asio::error_code& error) {
                                        auto core = weak.lock();
                                        if (!core || error == asio::error::operation_aborted) return;
                                        // A descriptor that cannot be waited on (a regular file,
                                        // say) would fail again at once: stop watching it.
                                        if (error) {
                                            Log::line("Dispatch", "Read source on \"" + core->queue->label +
                                                                      "\" stopped: " + error.message());
                                            return;
                                        }
                                        core->readable(core);
                                    });
    }

    void readable(const std::shared_ptr<Core>& self) {
        if (!gate.enter()) return;
        // A wait armed before suspend() ends without the handler.
        if (suspended) {
            watching = false;
            gate.leave();
            return;
        }
        runWork(queue->label, handler);
        bool cancelledInside = gate.cancelled();
        watching = false;
        if (!cancelledInside && !suspended) {
            watching = true;
            watch(self);
        }
        gate.leave();
        if (cancelledInside) close();
    }

    // Once the gate is cancelled the queue's thread no longer touches the
    // descriptor, so it may be closed from whichever thread cancelled.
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
    bool suspended = false;
    bool watching = false;
};

ReadSource::ReadSource(DispatchQueue& queue, int fd, Handler handler) {
    try {
        core_ = std::make_shared<Core>(queue.impl_, fd, std::move(handler));
    } catch (...) {
        ::close(fd);
        throw;
    }
    queue.impl_->post([weak = std::weak_ptr<Core>(core_)] {
        auto core = weak.lock();
        if (!core || !core->gate.enter()) return;
        if (!core->suspended && !core->watching) {
            core->watching = true;
            Core::watch(core);
        }
        core->gate.leave();
    });
}

ReadSource::~ReadSource() { cancel(); }

ReadSource& ReadSource::operator=(ReadSource&& other) noexcept {
    if (this != &other) {
        cancel();
        core_ = std::move(other.core_);
    }
    return *this;
}

void ReadSource::suspend() {
    if (core_) core_->suspended = true;
}

void ReadSource::resume() {
    if (!core_ || !core_->suspended) return;
    core_->suspended = false;
    if (core_->watching || !core_->gate.enter()) return;
    core_->watching = true;
    Core::watch(core_);
    core_->gate.leave();
}

void ReadSource::cancel() {
    if (!core_) return;
    if (core_->gate.cancel() == HandlerGate::Cancelled::insideHandler) return;
    core_->close();
}

} // namespace orvanto
