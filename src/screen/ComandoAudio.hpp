#pragma once

#include "audio/StatoAudio.hpp"

#include <optional>
#include <string>

namespace orvanto {

// The audio choice of a device window as its controls show it, and what a
// pick does.
struct ComandoAudio {
    int segmento = 0; // 0 this machine, 1 the other device
    bool attivo = false;
    std::optional<std::string> nota; // localisation key
    bool avviso = false;             // the permission banner

    static ComandoAudio da(const StatoAudio& stato);

    struct Scelta {
        bool salva = false;  // store the picked side
        bool avvisa = false; // tell the running session (suSceltaAudio)
        bool operator==(const Scelta&) const = default;
    };
    // `scelta`: the side picked; `salvata`: the stored one.
    static Scelta scelta(const StatoAudio& stato, SceltaAudio scelta, SceltaAudio salvata);

    bool operator==(const ComandoAudio&) const = default;
};

} // namespace orvanto
