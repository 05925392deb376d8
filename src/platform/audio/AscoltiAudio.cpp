#include "platform/audio/AscoltiAudio.hpp"

namespace orvanto {

AscoltiAudio& AscoltiAudio::registro() {
    // Never destroyed: a queue thread may still register or call a listener
    // while the process exits.
    static AscoltiAudio* istanza = new AscoltiAudio;
    return *istanza;
}

AscoltiAudio::Gettone AscoltiAudio::registra(Ascolto ascolto) {
    auto& r = registro();
    std::lock_guard lock(r.mutex_);
    r.ascolti_.emplace(++r.ultimo_, std::move(ascolto));
    return r.ultimo_;
}

void AscoltiAudio::togli(Gettone gettone) {
    auto& r = registro();
    std::lock_guard lock(r.mutex_);
    r.ascolti_.erase(gettone);
}

void AscoltiAudio::suona(Gettone gettone, EventoAudio evento, std::uint32_t indice) {
    auto& r = registro();
    Ascolto copia;
    {
        std::lock_guard lock(r.mutex_);
        const auto trovato = r.ascolti_.find(gettone);
        if (trovato == r.ascolti_.end()) {
            return;
        }
        copia = trovato->second;
    }
    copia(evento, indice);
}

std::size_t AscoltiAudio::quanti() {
    auto& r = registro();
    std::lock_guard lock(r.mutex_);
    return r.ascolti_.size();
}

} // namespace orvanto
