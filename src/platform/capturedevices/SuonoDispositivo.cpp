#include "platform/capturedevices/SuonoDispositivo.hpp"

#include <algorithm>

namespace orvanto {

SuonoDispositivo::SuonoDispositivo(const std::atomic<float>& volume)
    : volume_(volume), anello_(std::make_unique<float[]>(2 * ritardoMassimo)),
      uscita_([this](std::uint32_t fotogrammi, std::span<const PianoAudio> piani) { rendi(fotogrammi, piani); }) {}

SuonoDispositivo::~SuonoDispositivo() {
    // The recording first: nothing is put in once playing stops.
    registrazione_.reset();
    riproduzione_.reset();
}

std::unique_ptr<SuonoDispositivo> SuonoDispositivo::apri(SystemAudioTap& server, const std::string& sorgente,
                                                         const std::atomic<float>& volume) {
    std::unique_ptr<SuonoDispositivo> suono(new SuonoDispositivo(volume));
    auto* s = suono.get();
    if (server.apriRegistrazione(sorgente, AudioOutput::frequenza, [s](const BloccoIO& b) { s->metti(b); },
                                 suono->registrazione_) != 0 ||
        server.apriRiproduzione(suono->uscita_, {}, suono->riproduzione_) != 0 || suono->registrazione_->accendi() != 0)
        return nullptr;
    return suono;
}

void SuonoDispositivo::metti(const BloccoIO& blocco) {
    if (blocco.buffer < 1 || !blocco.buffers[0].dati || blocco.buffers[0].canali < 1) return;
    const auto& primo = blocco.buffers[0];
    const auto canali = static_cast<std::size_t>(primo.canali);
    // Mono: one buffer played on both sides, or a second one for the right.
    const float* destro = canali == 1 && blocco.buffer == 2 ? blocco.buffers[1].dati : nullptr;
    std::size_t fotogrammi = primo.byte / (sizeof(float) * canali);
    if (destro) fotogrammi = std::min(fotogrammi, blocco.buffers[1].byte / sizeof(float));
    const std::size_t scritti = scritti_.load(std::memory_order_relaxed);
    fotogrammi = std::min(fotogrammi, ritardoMassimo - (scritti - letti_.load(std::memory_order_acquire)));
    for (std::size_t i = 0; i < fotogrammi; ++i) {
        float* posto = &anello_[2 * ((scritti + i) % ritardoMassimo)];
        posto[0] = primo.dati[i * canali];
        posto[1] = destro ? destro[i] : primo.dati[i * canali + (canali > 1 ? 1 : 0)];
    }
    scritti_.store(scritti + fotogrammi, std::memory_order_release);
}

void SuonoDispositivo::rendi(std::uint32_t fotogrammi, std::span<const PianoAudio> piani) {
    const std::size_t letti = letti_.load(std::memory_order_relaxed);
    const std::size_t pronti = std::min<std::size_t>(fotogrammi, scritti_.load(std::memory_order_acquire) - letti);
    const float volume = volume_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < fotogrammi; ++i) {
        const float* posto = &anello_[2 * ((letti + i) % ritardoMassimo)];
        piani[0].dati[i] = i < pronti ? posto[0] * volume : 0.0f;
        piani[1].dati[i] = i < pronti ? posto[1] * volume : 0.0f;
    }
    letti_.store(letti + pronti, std::memory_order_release);
}

} // namespace orvanto
