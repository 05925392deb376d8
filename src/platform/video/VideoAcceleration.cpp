#include "platform/video/VideoAcceleration.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/log/Log.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

namespace orvanto {

std::optional<VideoAcceleration> videoAccelerationFromText(std::string_view text) {
    if (text == "auto") return VideoAcceleration::automatic;
    if (text == "hardware") return VideoAcceleration::hardware;
    if (text == "software") return VideoAcceleration::software;
    return std::nullopt;
}

VideoAcceleration videoAcceleration() {
    std::optional<std::string> text;
    if (const char* value = std::getenv("ORVANTO_ACCELERAZIONE_VIDEO"); value && *value) {
        text = value;
    } else {
        text = Defaults::standard().string("video.accelerazione");
    }
    if (!text) return VideoAcceleration::automatic;
    if (auto chosen = videoAccelerationFromText(*text)) return *chosen;
    static std::atomic_flag logged;
    if (!logged.test_and_set()) {
        Log::line("Video", "⚠️ accelerazione video \"" + *text + "\" sconosciuta: uso \"auto\"");
    }
    return VideoAcceleration::automatic;
}

} // namespace orvanto
