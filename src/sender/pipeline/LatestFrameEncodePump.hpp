#pragma once

#include "platform/video/SampleBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanto {

class WorkQueue;

// Between a capture that delivers frames at the display's pace and an
// encoder that must never fall more than one frame behind: at most one frame
// waits, a newer one replaces it (and is counted), and the consumer gets the
// survivors one at a time, in order, on a serial queue. Each drain step
// consumes one frame and queues the next step, so other work on that queue
// runs between two frames.
//
// offer, annulla and prendiSostituiti from any thread; the consumer runs on
// the queue only. Held in a shared_ptr: the steps it queues hold it weakly,
// and the queue must outlive it.
class LatestFrameEncodePump : public std::enable_shared_from_this<LatestFrameEncodePump> {
public:
    using Consumatore = std::function<void(const SampleBuffer&)>;

    static std::shared_ptr<LatestFrameEncodePump> create(WorkQueue& queue, Consumatore consuma);

    LatestFrameEncodePump(const LatestFrameEncodePump&) = delete;
    LatestFrameEncodePump& operator=(const LatestFrameEncodePump&) = delete;

    void offer(SampleBuffer frame);
    // For good: the waiting frame goes, later offers are dropped; a consumer
    // call already running finishes.
    void annulla();
    // The frames replaced since the last call.
    std::int64_t prendiSostituiti();

private:
    LatestFrameEncodePump(WorkQueue& queue, Consumatore consuma);
    void pianificaSvuota();
    void svuota();

    WorkQueue& queue_;
    const Consumatore consuma_;

    std::mutex lock_;
    std::optional<SampleBuffer> inAttesa_;
    bool occupato_ = false;
    bool annullata_ = false;
    std::int64_t sostituiti_ = 0;
};

} // namespace orvanto
