#include "platform/dispatch/DispatchQueue.hpp"

#include "platform/dispatch/DispatchQueueImpl.hpp"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <stdexcept>

namespace orvanto {

DispatchQueue::Impl::Impl(std::string label, std::shared_ptr<Deadlines> deadlines)
    : label(std::move(label)), deadlines(std::move(deadlines)) {}

bool DispatchQueue::Impl::post(Work work) {
    std::lock_guard guard(mutex);
    if (!accepting) return false;
    // The io_context keeps its default concurrency hint: with the one-thread
    // hint, items posted from the queue's own thread would wait in a private
    // list and could overtake, or be overtaken by, items from other threads.
    asio::post(io, [this, work = std::move(work)] { runWork(label, work); });
    return true;
}

void DispatchQueue::Impl::service() {
    deadlines->runDue();
    if (manualClock) return;
    auto next = deadlines->next();
    if (!next) return;
    timer.expires_at(*next);
    timer.async_wait([this](const asio::error_code& error) {
        if (!error) service();
    });
}

DispatchQueue::DispatchQueue(std::string label, Clock& clock) : WorkQueue(std::move(label), clock) {
    impl_ = std::make_shared<Impl>(this->label(), deadlines());
    Impl* impl = impl_.get();
    // Opened before the thread starts, which reads manualClock.
    impl->manualClock = deadlines()->open(Deadlines::Owner{
        [impl] { impl->post([impl] { impl->service(); }); },
        [impl]() -> std::future<void> {
            auto done = std::make_shared<std::promise<void>>();
            auto settled = done->get_future();
            bool waitable = impl->post([impl, done] {
                impl->service();
                done->set_value();
            });
            // From the queue's own thread, waiting would never end.
            if (!waitable || impl->io.get_executor().running_in_this_thread()) return {};
            return settled;
        },
    });
    // The thread holds the Impl, so that a queue destroyed from its own work
    // leaves its thread something to finish with.
    impl->thread = std::thread([keep = impl_, guard = asio::make_work_guard(impl->io)]() mutable {
        pthread_setname_np(pthread_self(), keep->label.substr(0, 15).c_str());
        keep->io.run();
        // A thread left to nobody counts until nothing of the queue is left to touch.
        const auto adopted = std::move(keep->adopted);
        guard.reset();
        keep.reset();
    });
}

DispatchQueue::~DispatchQueue() {
    deadlines()->close();
    {
        std::lock_guard guard(impl_->mutex);
        impl_->accepting = false;
    }
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] { impl->io.stop(); });
    if (isCurrent()) {
        impl->adopted = std::make_unique<GlobalQueue::Adopted>(label());
        impl->thread.detach();
    } else
        impl->thread.join();
}

void DispatchQueue::async(Work work) { impl_->post(std::move(work)); }

bool DispatchQueue::isCurrent() const { return impl_->io.get_executor().running_in_this_thread(); }

void DispatchQueue::runSync(void (*call)(void*), void* fn) {
    if (isCurrent()) throw std::logic_error("DispatchQueue::sync called on its own queue \"" + label() + "\"");
    struct Waiter {
        void (*call)(void*);
        void* fn;
        std::exception_ptr error;
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    } waiter{call, fn, {}, {}, {}, false};
    bool posted = impl_->post([w = &waiter] {
        try {
            w->call(w->fn);
        } catch (...) {
            w->error = std::current_exception();
        }
        std::lock_guard guard(w->mutex);
        w->done = true;
        w->finished.notify_one();
    });
    if (!posted) throw std::logic_error("DispatchQueue::sync on \"" + label() + "\" while it shuts down");
    std::unique_lock lock(waiter.mutex);
    waiter.finished.wait(lock, [&] { return waiter.done; });
    if (waiter.error) std::rethrow_exception(waiter.error);
}

} // namespace orvanto
