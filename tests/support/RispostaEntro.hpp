#pragma once

// Whether a queue answers: a wait on the queue shows as a task that does not
// run in time.

#include "platform/dispatch/WorkQueue.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace orvanto {

// Runs `lavoro` on `coda` and waits for it at most `limite`: false when the
// queue does not answer in time (the work then runs later, so it must hold
// what it uses).
inline bool rispondeEntro(WorkQueue& coda, std::chrono::milliseconds limite, std::function<void()> lavoro = [] {}) {
    auto fatto = std::make_shared<std::promise<void>>();
    auto futuro = fatto->get_future();
    coda.async([fatto, lavoro = std::move(lavoro)] {
        lavoro();
        fatto->set_value();
    });
    return futuro.wait_for(limite) == std::future_status::ready;
}

} // namespace orvanto
