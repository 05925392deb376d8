#include "audio/CatturaDiSistema.hpp"

#include "audio/CatturaAudioTap.hpp"
#include "platform/dispatch/GuardedCallback.hpp"

namespace orvanto {

struct CatturaDiSistema::Richiami {
    GuardedCallback<void(std::optional<float>, bool)> suUscita;
    GuardedCallback<void(const std::string&)> suNota;
};

CatturaDiSistema::CatturaDiSistema(std::shared_ptr<CatturaAudioTap> tap)
    : tap_(std::move(tap)), richiami_(std::make_shared<Richiami>()) {}

CatturaDiSistema::~CatturaDiSistema() = default;

void CatturaDiSistema::suUscita(SuUscita suUscita) {
    richiami_->suUscita = std::move(suUscita);
}

void CatturaDiSistema::suNota(SuNota suNota) {
    richiami_->suNota = std::move(suNota);
}

bool CatturaDiSistema::suonoVisto() const {
    return tap_->conti().suonoVisto;
}

bool CatturaDiSistema::zittito() const {
    return tap_->zittito();
}

void CatturaDiSistema::avvia(Consegna consegna, std::function<void(std::optional<std::string>)> esito) {
    tap_->suUscita = [richiami = richiami_](const CatturaAudioTap::Uscita& u) { richiami->suUscita(u.volume, u.muto); };
    tap_->suNota = [richiami = richiami_](const std::string& nota) { richiami->suNota(nota); };
    tap_->avvia(std::move(consegna), [esito = std::move(esito)](const CatturaAudioTap::Esito& e) {
        if (!esito) return;
        if (e.ok()) {
            esito(std::nullopt);
        } else {
            esito(std::string(testo(e.fallito->passo)) + ", codice " + std::to_string(e.fallito->codice));
        }
    });
}

void CatturaDiSistema::zittisci(bool muto, std::function<void(bool)> poi) {
    tap_->zittisci(muto, [poi = std::move(poi)](const CatturaAudioTap::Esito& e) {
        if (poi) poi(e.ok());
    });
}

void CatturaDiSistema::ferma() {
    tap_->ferma();
}

} // namespace orvanto
