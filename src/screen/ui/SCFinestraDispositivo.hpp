#pragma once

#include "screen/AudioDelDispositivo.hpp"
#include "screen/DispositivoSchermo.hpp"

#include <functional>
#include <string>

namespace orvanto {

// A screen's device window. Not built yet: showing it logs one line; its
// slots are filled at launch.
struct SCFinestraDispositivo {
    using StatoAudio = AudioDelDispositivo;

    inline static std::function<void(const std::string& dispositivo)> audioCambiato;
    inline static std::function<StatoAudio(const DispositivoSchermo&)> statoAudio;

    static void mostra(const DispositivoSchermo& dispositivo);
};

} // namespace orvanto
