#pragma once

#include "platform/video/PixelBuffer.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace orvanto {

// What a capture hands down the road of one frame: a picture, when the
// sample carries one, with its presentation time and duration on the
// capture's monotonic clock. The picture is shared: a capture pool takes
// a buffer back only once every holder has let it go.
struct SampleBuffer {
    std::shared_ptr<const PixelBuffer> image;
    std::optional<std::chrono::nanoseconds> presentationTime;
    std::optional<std::chrono::nanoseconds> duration;
};

} // namespace orvanto
