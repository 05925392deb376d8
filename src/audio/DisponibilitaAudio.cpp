#include "audio/DisponibilitaAudio.hpp"

#include "platform/audio/SystemAudioTap.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace orvanto {

struct DisponibilitaAudio::Nucleo {
    Nucleo(std::shared_ptr<SystemAudioTap> s, WorkQueue& c) : strato(std::move(s)), coda(c) {}

    // On `coda`: the connection's events come in bursts; only a change of
    // the answer is told.
    void confronta() {
        const bool adesso = strato->pronto();
        std::vector<Ascolto> daDire;
        {
            std::lock_guard lock(serratura);
            if (adesso == ultimoDetto) return;
            ultimoDetto = adesso;
            for (const auto& [gettone, ascolto] : ascolti) daDire.push_back(ascolto);
        }
        for (const auto& ascolto : daDire) ascolto(adesso);
    }

    std::shared_ptr<SystemAudioTap> strato;
    WorkQueue& coda;
    AscoltiAudio::Gettone ascoltoStrato = 0;
    std::mutex serratura;
    bool ultimoDetto = false;
    std::map<Gettone, Ascolto> ascolti;
    Gettone ultimoGettone = 0;
};

DisponibilitaAudio::DisponibilitaAudio(std::shared_ptr<SystemAudioTap> strato, WorkQueue& coda)
    : nucleo_(std::make_shared<Nucleo>(std::move(strato), coda)) {
    nucleo_->ultimoDetto = nucleo_->strato->pronto();
    nucleo_->ascoltoStrato =
        nucleo_->strato->ascolta([debole = std::weak_ptr<Nucleo>(nucleo_)](EventoAudio, std::uint32_t) {
            if (const auto nucleo = debole.lock()) {
                nucleo->coda.async([debole] {
                    if (const auto n = debole.lock()) n->confronta();
                });
            }
        });
    // A change between reading the state and listening would otherwise wait
    // for the next event.
    coda.async([debole = std::weak_ptr<Nucleo>(nucleo_)] {
        if (const auto n = debole.lock()) n->confronta();
    });
}

DisponibilitaAudio::~DisponibilitaAudio() {
    nucleo_->strato->smettiDiAscoltare(nucleo_->ascoltoStrato);
}

DisponibilitaAudio& DisponibilitaAudio::condivisa() {
    static DisponibilitaAudio disponibilita(SystemAudioTap::condivisa(), MainQueue::shared());
    return disponibilita;
}

bool DisponibilitaAudio::disponibile() const {
    return nucleo_->strato->pronto();
}

DisponibilitaAudio::Gettone DisponibilitaAudio::ascolta(Ascolto ascolto) {
    std::lock_guard lock(nucleo_->serratura);
    const Gettone gettone = ++nucleo_->ultimoGettone;
    nucleo_->ascolti.emplace(gettone, std::move(ascolto));
    return gettone;
}

void DisponibilitaAudio::smettiDiAscoltare(Gettone gettone) {
    std::lock_guard lock(nucleo_->serratura);
    nucleo_->ascolti.erase(gettone);
}

bool audioDiSistemaDisponibile() {
    return DisponibilitaAudio::condivisa().disponibile();
}

} // namespace orvanto
