#pragma once

#include "platform/dispatch/Deadlines.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/GlobalQueue.hpp"

#include <asio.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvanto {

// Shared between the queue, its thread and the read sources on it, so that
// the io_context outlives every descriptor registered with it and the thread
// can finish its items after a queue destroyed from that very thread.
struct DispatchQueue::Impl {
    Impl(std::string label, std::shared_ptr<Deadlines> deadlines);

    // False once the queue is shutting down; the work is then dropped.
    bool post(Work work);
    // Runs what is due and waits for the next deadline.
    void service();

    const std::string label;
    const std::shared_ptr<Deadlines> deadlines;
    bool manualClock = false;
    asio::io_context io;
    asio::steady_timer timer{io};
    std::mutex mutex;
    bool accepting = true;
    std::thread thread;
    // Set, on the queue's own thread, when the queue is destroyed from its
    // own work: nobody joins that thread then.
    std::unique_ptr<GlobalQueue::Adopted> adopted;
};

} // namespace orvanto
