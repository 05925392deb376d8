#pragma once

#include "platform/video/VideoEncoderBackend.hpp"

#include <string>

namespace orvanto::HardwareDecode {

// True when a VAAPI render node opens and libva lists the codec's Main
// profile with a decode entry point. Probed once per process; later calls
// answer from memory.
bool supports(VideoCodec codec);

// The render node the probe opened ("/dev/dri/renderD128"), or empty.
std::string renderNode();

} // namespace orvanto::HardwareDecode
