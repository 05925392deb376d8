#include "receiver/HUDStats.hpp"

#include <cstdio>

namespace orvanto {

std::string HUDStats::testo(const std::string& hint) const {
    char fps[64];
    std::snprintf(fps, sizeof fps, "%5.1f", decodedFps);
    const std::string risoluzione =
        resolution.w > 0 ? std::to_string(resolution.w) + "\u00D7" + std::to_string(resolution.h) : "\u2014";
    return "╔══ Orvanto HUD ══╗\n"
           "║ FPS:        " + std::string(fps) + "\n"
           "║ Frames:     " + std::to_string(decodedTotal) + "\n"
           "║ Resolution: " + risoluzione + "\n"
           "║ Dropped:    " + std::to_string(reasmDropped) + "\n"
           "║ Duplicate:  " + std::to_string(reasmDup) + "\n"
           "║ Late:       " + std::to_string(reasmLate) + "\n"
           "║ Errors:     " + std::to_string(decodeErrors) + "\n"
           "╚════════════════════╝\n" + hint;
}

} // namespace orvanto
