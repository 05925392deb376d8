#pragma once

#include "audio/StatoAudio.hpp"

#include <optional>

namespace orvanto {

// Whether a screen can play this machine's sound and, when it can, the
// permission to record the system's sound: what the device window shows,
// and what the application answers it outside the windows.
struct AudioDelDispositivo {
    bool puo = false;
    std::optional<PermessoAudio> permesso;
};

} // namespace orvanto
