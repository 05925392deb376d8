#pragma once

namespace orvanto {

// The codec a stream was recognised as, from its parameter sets.
enum class DetectedCodec { unknown, h264, hevc };

} // namespace orvanto
