#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace orvanto {

// Decides at each refresh whether the slot's picture is drawn: a new
// generation, an invalidation, nothing drawn since the last reset, or a
// second without a draw. Safe from any thread.
class FramePresentationGate {
  public:
    // `now` in monotonic nanoseconds.
    bool shouldRender(std::uint64_t generation, std::uint64_t now) const;
    void didRender(std::uint64_t generation, std::uint64_t now);
    // The next refresh draws even an unchanged picture.
    void invalidate();
    // Back to the initial state: nothing drawn, invalidated.
    void reset();

  private:
    mutable std::mutex lock_;
    std::optional<std::uint64_t> lastRenderedGeneration_;
    std::uint64_t lastRenderNs_ = 0;
    bool invalidated_ = true;
};

} // namespace orvanto
