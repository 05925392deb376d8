#include "receiver/pipeline/LatestPixelBufferSlot.hpp"

#include "platform/video/PixelBuffer.hpp"

#include <utility>

namespace orvanto {

void LatestPixelBufferSlot::store(Picture picture) {
    {
        std::lock_guard guard(lock_);
        std::swap(current_, picture);
        ++generation_;
    }
    // The previous picture goes back to its pool outside the lock.
}

LatestPixelBufferSlot::Taken LatestPixelBufferSlot::take() const {
    std::lock_guard guard(lock_);
    return {current_, current_ ? generation_ : 0};
}

void LatestPixelBufferSlot::clear() {
    Picture previous;
    std::lock_guard guard(lock_);
    std::swap(current_, previous);
    ++generation_;
}

} // namespace orvanto
