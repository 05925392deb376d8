#include "receiver/HUDStats.hpp"

#include <cstdio>

namespace orvanto {

std::vector<HUDStats::Riga> HUDStats::righe() const {
    char fps[64];
    std::snprintf(fps, sizeof fps, "%5.1f", decodedFps);
    const std::string risoluzione =
        resolution.w > 0 ? std::to_string(resolution.w) + "\u00D7" + std::to_string(resolution.h) : "\u2014";
    return {{"FPS", fps},
            {"Frames", std::to_string(decodedTotal)},
            {"Resolution", risoluzione},
            {"Dropped", std::to_string(reasmDropped)},
            {"Duplicate", std::to_string(reasmDup)},
            {"Late", std::to_string(reasmLate)},
            {"Errors", std::to_string(decodeErrors)}};
}

std::string HUDStats::testo(const std::string& hint) const {
    std::string testo = "╔══ Orvanto HUD ══╗\n";
    for (const auto& riga : righe()) {
        std::string etichetta = riga.etichetta + ":";
        etichetta.resize(12, ' ');
        testo += "║ " + etichetta + riga.valore + "\n";
    }
    return testo + "╚════════════════════╝\n" + hint;
}

} // namespace orvanto
