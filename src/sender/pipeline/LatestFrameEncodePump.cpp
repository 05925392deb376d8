#include "sender/pipeline/LatestFrameEncodePump.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include <utility>

namespace orvanto {

std::shared_ptr<LatestFrameEncodePump> LatestFrameEncodePump::create(WorkQueue& queue, Consumatore consuma) {
    return std::shared_ptr<LatestFrameEncodePump>(new LatestFrameEncodePump(queue, std::move(consuma)));
}

LatestFrameEncodePump::LatestFrameEncodePump(WorkQueue& queue, Consumatore consuma)
    : queue_(queue), consuma_(std::move(consuma)) {}

void LatestFrameEncodePump::offer(SampleBuffer frame) {
    // The replaced frame is let go outside the lock: its release may hand a
    // buffer back to the capture's pool.
    std::optional<SampleBuffer> sostituito;
    {
        std::lock_guard guard(lock_);
        if (annullata_) return;
        if (inAttesa_) {
            ++sostituiti_;
            sostituito = std::move(inAttesa_);
        }
        inAttesa_ = std::move(frame);
        if (occupato_) return;
        occupato_ = true;
    }
    pianificaSvuota();
}

void LatestFrameEncodePump::pianificaSvuota() {
    queue_.async([debole = weak_from_this()] {
        if (auto pompa = debole.lock()) pompa->svuota();
    });
}

void LatestFrameEncodePump::svuota() {
    std::optional<SampleBuffer> frame;
    {
        std::lock_guard guard(lock_);
        if (annullata_ || !inAttesa_) {
            frame = std::move(inAttesa_);
            inAttesa_.reset();
            occupato_ = false;
            return;
        }
        frame = std::move(inAttesa_);
        inAttesa_.reset();
    }
    // The next step is queued even when the consumer throws: its failures
    // are its own, and the pump goes on with the next frame.
    struct ProssimoPasso {
        LatestFrameEncodePump& pompa;
        ~ProssimoPasso() { pompa.pianificaSvuota(); }
    } prossimo{*this};
    if (consuma_) consuma_(*frame);
}

void LatestFrameEncodePump::annulla() {
    std::optional<SampleBuffer> scartato;
    std::lock_guard guard(lock_);
    annullata_ = true;
    scartato = std::move(inAttesa_);
    inAttesa_.reset();
}

std::int64_t LatestFrameEncodePump::prendiSostituiti() {
    std::lock_guard guard(lock_);
    return std::exchange(sostituiti_, 0);
}

} // namespace orvanto
