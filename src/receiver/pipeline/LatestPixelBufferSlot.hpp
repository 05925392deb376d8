#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace orvanto {

class PixelBuffer;

// Only the newest decoded picture, with a generation number that grows at
// every store and clear (wrapping at 2^64), so that nothing queues between
// the decoder and the screen. Safe from any thread.
class LatestPixelBufferSlot {
  public:
    using Picture = std::shared_ptr<const PixelBuffer>;

    struct Taken {
        Picture picture;
        // 0 without a picture.
        std::uint64_t generation = 0;
    };

    void store(Picture picture);
    // The picture stays in the slot, to be drawn again.
    Taken take() const;
    void clear();

  private:
    mutable std::mutex lock_;
    Picture current_;
    std::uint64_t generation_ = 0;
};

} // namespace orvanto
