#include "diagnostics/CodecCapability.hpp"

#include "platform/video/HardwareDecode.hpp"

namespace orvanto::CodecCapability {

bool hevcHardware() { return HardwareDecode::supports(VideoCodec::hevc); }

std::string_view valoreTXT() { return hevcHardware() ? "1" : "0"; }

} // namespace orvanto::CodecCapability
