#include "platform/audio/AudioOutput.hpp"

#include <algorithm>
#include <array>

namespace orvanto {

AudioOutput::AudioOutput(Rendi rendi)
    : rendi_(std::move(rendi)),
      sinistro_(std::make_unique<float[]>(fotogrammiPerPiano)),
      destro_(std::make_unique<float[]>(fotogrammiPerPiano)) {}

void AudioOutput::scrivi(float* uscita, std::size_t fotogrammi) {
    const std::array<PianoAudio, canali> piani{PianoAudio{sinistro_.get(), fotogrammiPerPiano * sizeof(float)},
                                               PianoAudio{destro_.get(), fotogrammiPerPiano * sizeof(float)}};
    while (fotogrammi > 0) {
        const std::size_t pezzo = std::min(fotogrammi, fotogrammiPerPiano);
        rendi_(static_cast<std::uint32_t>(pezzo), piani);
        for (std::size_t i = 0; i < pezzo; ++i) {
            uscita[2 * i] = sinistro_[i];
            uscita[2 * i + 1] = destro_[i];
        }
        uscita += 2 * pezzo;
        fotogrammi -= pezzo;
    }
}

} // namespace orvanto
