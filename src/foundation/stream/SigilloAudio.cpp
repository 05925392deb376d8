#include "foundation/stream/SigilloAudio.hpp"

#include <cmath>

namespace orvanto::SigilloAudio {

// The products below are exact in double (a float times a 16-bit number), so
// halves round away from zero as meant.
std::int16_t campione(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 1.0f) return 32767;
    if (x <= -1.0f) return -32767;
    return static_cast<std::int16_t>(std::round(static_cast<double>(x) * 32767.0));
}

float reale(std::int16_t v) {
    return static_cast<float>(v) / 32767.0f;
}

std::uint16_t volume(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(std::round(static_cast<double>(x) * 65535.0));
}

float guadagno(std::uint16_t v, bool muto) {
    if (muto) return 0.0f;
    const float g = static_cast<float>(v) / 65535.0f;
    return g * g;
}

} // namespace orvanto::SigilloAudio
