#pragma once

#include "audio/PermessoAudioDiSistema.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <functional>
#include <optional>
#include <string>

namespace orvanto {

// A screen's device window. Not built yet; its slots are filled at launch.
struct SCFinestraDispositivo {
    // Whether a screen can play this Mac's sound, and then the permission.
    struct StatoAudio {
        bool puo = false;
        std::optional<PermessoAudioDiSistema::Stato> permesso;
    };

    inline static std::function<void(const std::string& dispositivo)> audioCambiato;
    inline static std::function<StatoAudio(const DispositivoSchermo&)> statoAudio;
};

} // namespace orvanto
