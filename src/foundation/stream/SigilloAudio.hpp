#pragma once

#include <cstdint>

// Conversions between the audio path's floating-point sound and the
// integers an audio packet carries.
namespace orvanto::SigilloAudio {

// [-1, 1] to a sample; clipped symmetrically to ±32767, NaN gives 0.
std::int16_t campione(float x);
// A sample back to a float; -32768 lands slightly below -1.
float reale(std::int16_t v);
// A volume in [0, 1] to the packet's field; NaN gives 0.
std::uint16_t volume(float x);
// The playback gain of a volume field: (v / 65535)², so the field's scale is
// perceptual; 0 when muted.
float guadagno(std::uint16_t v, bool muto);

} // namespace orvanto::SigilloAudio
