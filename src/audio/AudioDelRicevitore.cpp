#include "audio/AudioDelRicevitore.hpp"

namespace orvanto {

std::shared_ptr<AudioDelRicevitore> AudioDelRicevitore::perChiave(const std::optional<Chiave>& chiave,
                                                                   std::shared_ptr<AudioDelRicevitore> attuale,
                                                                   Log log) {
    if (!chiave) return nullptr;
    if (attuale && attuale->chiave_ == *chiave) return attuale;
    return std::make_shared<AudioDelRicevitore>(*chiave, std::move(log));
}

AudioDelRicevitore::AudioDelRicevitore(Chiave chiave, Log log) : chiave_(std::move(chiave)), log_(std::move(log)) {}

std::optional<std::uint16_t> AudioDelRicevitore::avvia() {
    if (log_) log_("🔈 Audio del ricevitore: non ancora disponibile");
    return std::nullopt;
}

void AudioDelRicevitore::ferma() {
    if (log_) log_("🔈 Audio del ricevitore: fermo");
}

} // namespace orvanto
