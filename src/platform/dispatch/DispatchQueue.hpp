#pragma once

#include "platform/dispatch/WorkQueue.hpp"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace orvanto {

// A serial queue with a thread of its own, named after the label (its
// first 15 characters, as the kernel keeps them).
//
// Work runs in submission order. An exception escaping a work item, a
// delayed item or a timer handler is logged (tag "Dispatch") and the queue
// goes on with the next item.
//
// Destruction stops accepting work (later async() calls are dropped, sync()
// throws), runs every item already queued, drops delayed items and timers
// without running them, and joins the thread. Destroyed from one of its own
// work items, the queue cannot join itself: it finishes the items already
// queued on its thread after the destructor has returned, and that thread
// then ends on its own, counted meanwhile among the global queue's running
// items, which the process's way out waits for.
class DispatchQueue final : public WorkQueue {
public:
    explicit DispatchQueue(std::string label, Clock& clock = Clock::steady());
    ~DispatchQueue() override;

    void async(Work work) override;
    bool isCurrent() const override;

    // Runs `fn` on the queue, waits for it and hands back its result or its
    // exception. Called from the queue's own thread it would wait for
    // itself forever, so it throws std::logic_error instead; it does the
    // same on a queue being destroyed.
    template <class F>
    std::invoke_result_t<F&> sync(F&& fn) {
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            runSync(&call<F>, &fn);
        } else {
            std::optional<Result> result;
            auto produce = [&] { result.emplace(fn()); };
            runSync(&call<decltype(produce)>, &produce);
            return std::move(*result);
        }
    }

    struct Impl;

private:
    friend class ReadSource;
    friend class WriteSource;

    template <class F>
    static void call(void* fn) {
        (*static_cast<std::remove_reference_t<F>*>(fn))();
    }
    void runSync(void (*call)(void*), void* fn);

    std::shared_ptr<Impl> impl_;
};

} // namespace orvanto
