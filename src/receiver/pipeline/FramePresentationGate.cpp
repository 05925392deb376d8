#include "receiver/pipeline/FramePresentationGate.hpp"

namespace orvanto {

namespace {

constexpr std::uint64_t oneSecondNs = 1'000'000'000;

} // namespace

bool FramePresentationGate::shouldRender(std::uint64_t generation, std::uint64_t now) const {
    std::lock_guard guard(lock_);
    // Unsigned, wrapping subtraction.
    return invalidated_ || !lastRenderedGeneration_ || generation != *lastRenderedGeneration_ ||
           now - lastRenderNs_ >= oneSecondNs;
}

void FramePresentationGate::didRender(std::uint64_t generation, std::uint64_t now) {
    std::lock_guard guard(lock_);
    lastRenderedGeneration_ = generation;
    lastRenderNs_ = now;
    invalidated_ = false;
}

void FramePresentationGate::invalidate() {
    std::lock_guard guard(lock_);
    invalidated_ = true;
}

void FramePresentationGate::reset() {
    std::lock_guard guard(lock_);
    lastRenderedGeneration_.reset();
    lastRenderNs_ = 0;
    invalidated_ = true;
}

} // namespace orvanto
