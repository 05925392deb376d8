#pragma once

#include <cstdint>

namespace orvanto {

// The permission to record the system's sound.
struct PermessoAudioDiSistema {
    enum class Stato : std::uint8_t { concesso, negato, nonNoto };

    // Not built yet: not known.
    static Stato stato();
};

} // namespace orvanto
