#include "audio/PermessoAudioDiSistema.hpp"

#include "audio/SecondiFermi.hpp"
#include "platform/audio/SystemAudioTap.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <mutex>

namespace orvanto {

namespace {

using Lettura = PermessoAudioDiSistema::Lettura;

struct Stato {
    // The refresh queue's clock is made first, so that it is gone only after
    // the queue at the process's end.
    Stato() { Clock::steady(); }

    std::mutex serratura;
    PermessoAudioDiSistema::Lettore lettore = &PermessoAudioDiSistema::leggiDaMacOS;
    PermessoAudioDiSistema::Orologio orologio = &secondiFermi;
    std::optional<Lettura> letta;
    double istante = 0;
    bool rinfrescoInCorso = false;
    bool suonoVistoInSessione = false;
    std::unique_ptr<DispatchQueue> codaRinfresco;
};

Stato& stato() {
    static Stato s;
    return s;
}

Lettura mappa(std::optional<std::int32_t> grezza) {
    if (grezza == 0) return Lettura::dato;
    if (grezza == 1) return Lettura::negato;
    return Lettura::nonSiSa;
}

PermessoAudioDiSistema::Orologio orologioAttuale() {
    std::lock_guard lock(stato().serratura);
    return stato().orologio;
}

void rinfresca() {
    auto& s = stato();
    const Lettura nuova = PermessoAudioDiSistema::leggiOra();
    const double adesso = orologioAttuale()();
    std::lock_guard lock(s.serratura);
    s.letta = nuova;
    s.istante = adesso;
    s.rinfrescoInCorso = false;
}

} // namespace

void PermessoAudioDiSistema::lettore(Lettore lettore) {
    std::lock_guard lock(stato().serratura);
    stato().lettore = std::move(lettore);
}

void PermessoAudioDiSistema::orologio(Orologio orologio) {
    std::lock_guard lock(stato().serratura);
    stato().orologio = std::move(orologio);
}

PermessoAudioDiSistema::Lettura PermessoAudioDiSistema::leggiOra() {
    Lettore lettore;
    {
        std::lock_guard lock(stato().serratura);
        lettore = stato().lettore;
    }
    return mappa(lettore ? lettore() : std::nullopt);
}

PermessoAudioDiSistema::Lettura PermessoAudioDiSistema::lettura() {
    auto& s = stato();
    const Orologio orologio = orologioAttuale();
    std::unique_lock lock(s.serratura);
    if (!s.letta) {
        lock.unlock();
        const Lettura nuova = leggiOra();
        const double adesso = orologio();
        lock.lock();
        if (!s.letta) {
            s.letta = nuova;
            s.istante = adesso;
        }
        return nuova;
    }
    if (orologio() - s.istante >= validita && !s.rinfrescoInCorso) {
        s.rinfrescoInCorso = true;
        if (!s.codaRinfresco) s.codaRinfresco = std::make_unique<DispatchQueue>("orvanto.audio.permesso");
        s.codaRinfresco->async(&rinfresca);
    }
    return *s.letta;
}

PermessoAudio PermessoAudioDiSistema::permesso() {
    if (suonoVistoInSessione()) return PermessoAudio::dato;
    switch (lettura()) {
    case Lettura::dato:
        return PermessoAudio::dato;
    case Lettura::negato:
        return PermessoAudio::negato;
    case Lettura::nonSiSa:
        break;
    }
    return suonoVistoSalvato() ? PermessoAudio::dato : PermessoAudio::nonChiesto;
}

void PermessoAudioDiSistema::ricordaSuonoVisto() {
    {
        std::lock_guard lock(stato().serratura);
        stato().suonoVistoInSessione = true;
    }
    if (!suonoVistoSalvato()) Defaults::standard().set(chiaveSuonoVisto, true);
}

void PermessoAudioDiSistema::nuovaSessione() {
    std::lock_guard lock(stato().serratura);
    stato().suonoVistoInSessione = false;
}

void PermessoAudioDiSistema::dimentica() {
    std::lock_guard lock(stato().serratura);
    stato().letta.reset();
}

bool PermessoAudioDiSistema::suonoVistoInSessione() {
    std::lock_guard lock(stato().serratura);
    return stato().suonoVistoInSessione;
}

bool PermessoAudioDiSistema::suonoVistoSalvato() {
    return Defaults::standard().boolean(chiaveSuonoVisto);
}

std::string PermessoAudioDiSistema::riga() {
    if (suonoVistoInSessione()) {
        return "permesso dell'audio di sistema: dato (in questa sessione la cattura ha già visto un suono vero)";
    }
    switch (lettura()) {
    case Lettura::dato:
        return "permesso dell'audio di sistema letto dal server audio (strada A): dato";
    case Lettura::negato:
        return "permesso dell'audio di sistema letto dal server audio (strada A): negato";
    case Lettura::nonSiSa:
        break;
    }
    std::string testo =
        "il server audio non dice il permesso dell'audio di sistema (strada B): questo Mac tace solo dopo un suono vero";
    if (suonoVistoSalvato()) testo += "; un suono vero è già stato visto";
    return testo;
}

std::optional<std::int32_t> PermessoAudioDiSistema::leggiDaMacOS() {
    if (SystemAudioTap::condivisa()->pronto()) return 0;
    return std::nullopt;
}

} // namespace orvanto
