#include "platform/audio/SystemAudioTap.hpp"

#include <algorithm>

namespace orvanto {

SystemAudioTap::~SystemAudioTap() {
    std::lock_guard lock(mutex_);
    for (auto gettone : gettoni_) {
        AscoltiAudio::togli(gettone);
    }
}

std::shared_ptr<SystemAudioTap> SystemAudioTap::condivisa() {
    static const std::shared_ptr<SystemAudioTap> connessione = pulse();
    return connessione;
}

AscoltiAudio::Gettone SystemAudioTap::ascolta(AscoltiAudio::Ascolto ascolto) {
    const auto gettone = AscoltiAudio::registra(std::move(ascolto));
    std::lock_guard lock(mutex_);
    gettoni_.push_back(gettone);
    return gettone;
}

void SystemAudioTap::smettiDiAscoltare(AscoltiAudio::Gettone gettone) {
    AscoltiAudio::togli(gettone);
    std::lock_guard lock(mutex_);
    std::erase(gettoni_, gettone);
}

void SystemAudioTap::suona(EventoAudio evento, std::uint32_t indice) {
    std::vector<AscoltiAudio::Gettone> gettoni;
    {
        std::lock_guard lock(mutex_);
        gettoni = gettoni_;
    }
    for (auto gettone : gettoni) {
        AscoltiAudio::suona(gettone, evento, indice);
    }
}

} // namespace orvanto
