#pragma once

#include <optional>
#include <string_view>

namespace orvanto {

// Whether video sessions (encoder and decoder alike) may use the GPU:
// "auto" takes VAAPI where a render node answers and falls back to software
// on any failure; "hardware" insists on VAAPI; "software" never tries it.
enum class VideoAcceleration { automatic, hardware, software };

// ORVANTO_ACCELERAZIONE_VIDEO when set, else the setting "video.accelerazione"
// of the standard suite, else automatic. A value that names none of the three
// counts as automatic (logged once per process). Read at every call, so a
// session started later sees a changed setting.
VideoAcceleration videoAcceleration();

// "auto", "hardware", "software" and nothing else.
std::optional<VideoAcceleration> videoAccelerationFromText(std::string_view text);

} // namespace orvanto
