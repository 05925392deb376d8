#pragma once

#include <string_view>

// Whether this machine decodes HEVC in hardware, in the form the receiver
// announces it.
namespace orvanto::CodecCapability {

// A VAAPI render node decodes HEVC Main; probed once per process.
bool hevcHardware();

// "1" when hevcHardware(), else "0".
std::string_view valoreTXT();

} // namespace orvanto::CodecCapability
