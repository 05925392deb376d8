#include "audio/AudioDiSessione.hpp"

#include "audio/CodaCatture.hpp"
#include "foundation/stream/ErroreAudio.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchTimer.hpp"

#include <chrono>
#include <limits>

namespace orvanto {

namespace {

constexpr double passoInCattura = 0.2;
constexpr double passoInAttesa = 1.0;
constexpr double attesaMinima = 0.75;
constexpr double ogniPermesso = 2.0;
constexpr double ogniRegistro = 30.0;
constexpr double riprovaMuto = 5.0;
constexpr double durataProva = 10.0;
constexpr double mai = -std::numeric_limits<double>::max();

const std::string motivoNoServer = "serve un server audio su questo Mac";
const std::string motivoScelta = "scelta «Su questo Mac»";
const std::string motivoDuplicazione = "si sta duplicando un iPhone o un iPad su questo Mac: verso i telefoni l'audio "
                                       "resta qui finché la duplicazione non finisce";
const std::string motivoPorta =
    "l'altro non dice la porta dell'audio (un Orvanto, o l'app per iPhone e iPad, di prima)";
const std::string motivoChiave = "la sessione non ha la chiave dell'audio";
const std::string motivoPermesso = "il permesso dell'audio di sistema è negato";
const std::string motivoVideo = "il video non è ancora partito";
const std::string rigaFineDuplicazione =
    "🔊 Audio: la duplicazione è finita — l'audio torna come scelto nel riquadro";
const std::string rigaSenzaCattura = "🔈 Audio: resta su questo Mac — la cattura dell'audio non c'è su questo sistema";

} // namespace

std::shared_ptr<AudioDiSessione> AudioDiSessione::perSessione(std::shared_ptr<AudioDiSessione> precedente,
                                                              std::optional<Crypto::SymmetricKey> chiave,
                                                              std::optional<std::uint16_t> porta,
                                                              std::optional<std::string> dispositivo, bool telefono,
                                                              AmbienteAudioSessione ambiente, Registra log) {
    if (precedente && !precedente->finita_ && precedente->dispositivo_ == dispositivo &&
        precedente->telefono_ == telefono && precedente->chiave_ && chiave && *precedente->chiave_ == *chiave) {
        precedente->cambiaPorta(porta);
        return precedente;
    }
    if (precedente) precedente->finisci("comincia un'altra sessione");
    return std::make_shared<AudioDiSessione>(Chiave{}, std::move(chiave), porta, std::move(dispositivo), telefono,
                                             std::move(ambiente), std::move(log));
}

AudioDiSessione::AudioDiSessione(Chiave, std::optional<Crypto::SymmetricKey> chiave,
                                 std::optional<std::uint16_t> porta, std::optional<std::string> dispositivo,
                                 bool telefono, AmbienteAudioSessione ambiente, Registra log)
    : chiave_(std::move(chiave)), porta_(porta), dispositivo_(std::move(dispositivo)), telefono_(telefono),
      ambiente_(std::move(ambiente)), log_(std::move(log)),
      codaCatture_(ambiente_.catture ? *ambiente_.catture : codaCatture()),
      prossimoTentativoMuto_(mai), ultimaAttesa_(mai) {}

AudioDiSessione::~AudioDiSessione() {
    orologio_.reset();
    for (auto* c : {&cattura_, &prova_}) {
        if (*c) codaCatture_.async([c = std::move(*c)] { c->ferma(); });
    }
    if (invio_) invio_->chiudi();
    if (!finita_) ambiente_.fineSessione();
}

void AudioDiSessione::log(const std::string& riga) const {
    if (log_) log_(riga);
}

bool AudioDiSessione::sceltoAltroMac() const {
    return dispositivo_ && ambiente_.scelta(*dispositivo_) == SceltaAudio::altroMac;
}

bool AudioDiSessione::vuoleAltroMac() const {
    return ambiente_.macOSAdatto() && sceltoAltroMac();
}

std::optional<std::string> AudioDiSessione::motivoPerNonMandare() const {
    if (!ambiente_.macOSAdatto()) return motivoNoServer;
    if (!dispositivo_ || ambiente_.scelta(*dispositivo_) == SceltaAudio::questoMac) return motivoScelta;
    if (telefono_ && ambiente_.duplicazioneInCorso()) return motivoDuplicazione;
    if (!porta_) return motivoPorta;
    if (!chiave_) return motivoChiave;
    if (ambiente_.permesso() == PermessoAudio::negato) return motivoPermesso;
    if (!destinazione_) return motivoVideo;
    return std::nullopt;
}

// A kept policy whose receiver announced another port: the capture goes on
// (stopping it would move the user's streams twice, an audible blip) and
// the sender reopens towards the new port, its numbering going on.
void AudioDiSessione::cambiaPorta(std::optional<std::uint16_t> porta) {
    if (porta == porta_) return;
    porta_ = porta;
    avvioFallito_ = false;
    if (cattura_ && !porta_) {
        fermaCattura(motivoPorta);
    } else if (cattura_) {
        try {
            invio_->apri(destinazione_->ip, *porta_, destinazione_->sorgente);
        } catch (const ErroreAudio& errore) {
            invio_->chiudi();
            lasciaCattura();
            log("🔈 Audio: resta su questo Mac — l'invio non si apre (" + errore.testo() + ")");
            avvioFallito_ = true;
        }
    }
    aggiornaOrologio();
}

void AudioDiSessione::videoPartito(const std::string& ip, std::optional<std::string> sorgente) {
    if (finita_) return;
    Destinazione nuova{ip, std::move(sorgente)};
    if (destinazione_ != nuova) {
        destinazione_ = std::move(nuova);
        avvioFallito_ = false;
        fermaCattura("la destinazione del video è cambiata");
    }
    valuta();
    aggiornaOrologio();
}

void AudioDiSessione::valuta() {
    const auto motivo = motivoPerNonMandare();
    if (!motivo) {
        if (ultimoMotivoDetto_ == motivoDuplicazione) {
            log(rigaFineDuplicazione);
            ultimoMotivoDetto_.reset();
        }
        if (!cattura_) avvia();
        return;
    }
    if (cattura_) {
        fermaCattura(*motivo);
        if (*motivo == motivoDuplicazione) ultimoMotivoDetto_ = *motivo;
        return;
    }
    // Told whenever the user wants the sound on the other machine, also when
    // no sound server runs here: that is the one reason the user can mend.
    if (!sceltoAltroMac() || motivo == ultimoMotivoDetto_) return;
    if (ultimoMotivoDetto_ == motivoDuplicazione) log(rigaFineDuplicazione);
    ultimoMotivoDetto_ = *motivo;
    log("🔈 Audio: resta su questo Mac — " + *motivo);
}

CatturaPerSessione::SuNota AudioDiSessione::notaVersoIlLog() {
    return [debole = weak_from_this(), principale = ambiente_.principale](const std::string& nota) {
        principale->async([debole, nota] {
            if (const auto self = debole.lock()) self->log("🔊 " + nota);
        });
    };
}

void AudioDiSessione::avvia() {
    if (!chiave_ || !porta_ || !destinazione_) return;
    fermaProva();
    auto cattura = ambiente_.creaCattura ? ambiente_.creaCattura() : nullptr;
    if (!cattura) {
        log(rigaSenzaCattura);
        avvioFallito_ = true;
        return;
    }
    if (!invio_) invio_ = ambiente_.creaInvio(*chiave_);
    try {
        invio_->apri(destinazione_->ip, *porta_, destinazione_->sorgente);
    } catch (const ErroreAudio& errore) {
        invio_->chiudi();
        log("🔈 Audio: resta su questo Mac — l'invio non si apre (" + errore.testo() + ")");
        avvioFallito_ = true;
        return;
    }
    const std::int64_t mio = ++uso_;
    cattura_ = cattura;
    mutoInVolo_ = false;
    prossimoTentativoMuto_ = mai;
    ultimoRegistro_ = ultimoPermesso_ = ambiente_.orologio();
    suonoRicordato_ = false;
    ultimoMotivoDetto_.reset();
    cattura->suUscita([debole = std::weak_ptr<InvioPerSessione>(invio_)](std::optional<float> volume, bool muto) {
        if (const auto invio = debole.lock()) {
            invio->volume(volume.value_or(1.0f));
            invio->muto(muto);
        }
    });
    cattura->suNota(notaVersoIlLog());
    codaCatture_.async([cattura, invio = invio_, debole = weak_from_this(), principale = ambiente_.principale, mio] {
        cattura->avvia([invio](const float* s, const float* d, int n) { invio->spingi(s, d, n); },
                       [debole, principale, mio](std::optional<std::string> errore) {
                           if (!errore) return;
                           principale->async([debole, mio, testo = *errore] {
                               if (const auto self = debole.lock()) self->catturaNonParte(mio, testo);
                           });
                       });
    });
    log("🔊 Audio: parte verso " + destinazione_->ip + ":" + std::to_string(*porta_) +
        (destinazione_->sorgente ? " da " + *destinazione_->sorgente : std::string()) +
        " — questo Mac tace solo quando l'altro lo suona");
    log("🔊 Audio: " + ambiente_.rigaPermesso());
}

void AudioDiSessione::catturaNonParte(std::int64_t uso, const std::string& testo) {
    if (uso != uso_ || !cattura_) return;
    avvioFallito_ = true;
    fermaCattura("la cattura dell'audio non parte (" + testo + ")");
    aggiornaOrologio();
}

void AudioDiSessione::lasciaCattura() {
    ++uso_;
    codaCatture_.async([c = std::move(cattura_)] { c->ferma(); });
    cattura_.reset();
    mutoInVolo_ = false;
}

void AudioDiSessione::fermaCattura(const std::string& motivo) {
    if (!cattura_) return;
    lasciaCattura();
    // Kept for a later start: its packet numbering goes on.
    if (invio_) invio_->chiudi();
    log("🔈 Audio: si ferma — " + motivo + "; l'audio resta su questo Mac");
}

void AudioDiSessione::aggiornaOrologio() {
    if (!ambiente_.conGiro) return;
    std::optional<double> voluto;
    if (!finita_ && (cattura_ || prova_)) {
        voluto = passoInCattura;
    } else if (!finita_ && destinazione_ && !avvioFallito_ && sceltoAltroMac()) {
        // Also without a sound server: one that comes up starts the sound.
        voluto = passoInAttesa;
    }
    if (voluto == passoOrologio_) return;
    orologio_.reset();
    passoOrologio_ = voluto;
    if (!voluto) return;
    orologio_ = std::make_unique<DispatchTimer>(
        *ambiente_.principale,
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(*voluto)),
        [debole = weak_from_this()] {
            if (const auto self = debole.lock()) self->giro();
        });
}

void AudioDiSessione::giro() {
    if (finita_) return;
    const double adesso = ambiente_.orologio();
    if (prova_) {
        if (prova_->suonoVisto()) {
            fermaProva();
            ambiente_.ricordaSuonoVisto();
            log("🔊 Audio: il tentativo è riuscito — la cattura ha visto un suono vero: il permesso c'è, vale «dato» "
                "per questa sessione");
            valuta();
            aggiornaOrologio();
        } else if (adesso >= provaFinoA_) {
            fermaProva();
            log("🔈 Audio: il tentativo si ferma — in 10 s nessun suono vero: il permesso resta negato e l'audio resta "
                "su questo Mac");
            ultimaAttesa_ = adesso;
            aggiornaOrologio();
        }
        return;
    }
    if (cattura_ && invio_) {
        if (telefono_ && ambiente_.duplicazioneInCorso()) {
            valuta();
            aggiornaOrologio();
            return;
        }
        if (adesso - ultimoPermesso_ >= ogniPermesso) {
            ultimoPermesso_ = adesso;
            if (ambiente_.permesso() == PermessoAudio::negato) {
                fermaCattura("il permesso dell'audio di sistema è stato tolto");
                aggiornaOrologio();
                return;
            }
        }
        if (cattura_->suonoVisto() && !suonoRicordato_) {
            suonoRicordato_ = true;
            ambiente_.ricordaSuonoVisto();
        }
        regolaMuto(adesso);
        if (adesso - ultimoRegistro_ >= ogniRegistro) {
            ultimoRegistro_ = adesso;
            log(rigaDiStato());
        }
        return;
    }
    if (destinazione_ && !avvioFallito_ && adesso - ultimaAttesa_ >= attesaMinima) {
        ultimaAttesa_ = adesso;
        valuta();
        aggiornaOrologio();
    }
}

// Muted exactly while real sound was captured and the other side plays it.
void AudioDiSessione::regolaMuto(double adesso) {
    const bool voluto = cattura_->suonoVisto() && invio_->altroSuona();
    if (mutoInVolo_ || voluto == cattura_->zittito() || adesso < prossimoTentativoMuto_) return;
    mutoInVolo_ = true;
    cattura_->zittisci(voluto, [debole = weak_from_this(), principale = ambiente_.principale, mio = uso_,
                                voluto](bool riuscito) {
        principale->async([debole, mio, voluto, riuscito] {
            if (const auto self = debole.lock()) self->esitoMuto(mio, voluto, riuscito);
        });
    });
}

void AudioDiSessione::esitoMuto(std::int64_t uso, bool muto, bool riuscito) {
    if (uso != uso_) return;
    mutoInVolo_ = false;
    if (riuscito) {
        log(muto ? "🔇 Audio: l'altro Mac lo suona, questo Mac tace"
                 : "🔊 Audio: l'altro Mac non lo suona più, la voce torna su questo Mac");
        return;
    }
    prossimoTentativoMuto_ = ambiente_.orologio() + riprovaMuto;
    log(std::string("⚠️ Audio: ") + (muto ? "zittire" : "ridare la voce a") +
        " questo Mac non riesce, riprovo fra 5 s");
}

std::string AudioDiSessione::rigaDiStato() const {
    const auto conti = invio_->conti();
    std::string riga = "🔊 Audio: " + std::to_string(conti.inviati) + " pacchetti mandati, " +
                       std::to_string(conti.scartatiRete) + " non partiti";
    if (const auto& r = conti.ultimoResoconto) {
        riga += "; dall'altro Mac: bersaglio " + std::to_string(r->bersaglioMs) + " ms, riempimento " +
                std::to_string(r->riempimentoMs) + " ms, vuoti " + std::to_string(r->vuoti) + ", persi " +
                std::to_string(r->persi) + ", " + (r->suona ? "suona" : "non suona");
    } else {
        riga += "; dall'altro Mac nessun resoconto";
    }
    return riga + "; questo Mac " + (cattura_->zittito() ? "tace" : "ha la voce");
}

void AudioDiSessione::sceltaCambiata() {
    if (finita_) return;
    ultimoMotivoDetto_.reset();
    avvioFallito_ = false;
    if (prova_) {
        if (!vuoleAltroMac()) {
            fermaProva();
            log("🔈 Audio: il tentativo si ferma — scelta «Su questo Mac»");
        }
        aggiornaOrologio();
        return;
    }
    if (!cattura_ && destinazione_ && motivoPerNonMandare() == motivoPermesso) {
        avviaProva();
        aggiornaOrologio();
        return;
    }
    valuta();
    aggiornaOrologio();
}

// Only watches whether real sound arrives: sends nothing, never mutes.
void AudioDiSessione::avviaProva() {
    auto prova = ambiente_.creaCattura ? ambiente_.creaCattura() : nullptr;
    if (!prova) {
        log(rigaSenzaCattura);
        return;
    }
    const std::int64_t mio = ++uso_;
    prova_ = prova;
    provaFinoA_ = ambiente_.orologio() + durataProva;
    prova->suNota(notaVersoIlLog());
    codaCatture_.async([prova, debole = weak_from_this(), principale = ambiente_.principale, mio] {
        prova->avvia([](const float*, const float*, int) {},
                     [debole, principale, mio](std::optional<std::string> errore) {
                         if (!errore) return;
                         principale->async([debole, mio, testo = *errore] {
                             if (const auto self = debole.lock()) self->provaNonParte(mio, testo);
                         });
                     });
    });
    log("🔊 Audio: tentativo chiesto dall'utente col permesso negato dal sistema — una cattura di prova guarda se "
        "arriva un suono vero (al più 10 s; non manda niente, e questo Mac non tace)");
}

void AudioDiSessione::provaNonParte(std::int64_t uso, const std::string& testo) {
    if (uso != uso_ || !prova_) return;
    fermaProva();
    log("🔈 Audio: il tentativo non parte (" + testo + "); l'audio resta su questo Mac");
    aggiornaOrologio();
}

void AudioDiSessione::fermaProva() {
    if (!prova_) return;
    ++uso_;
    codaCatture_.async([p = std::move(prova_)] { p->ferma(); });
    prova_.reset();
}

void AudioDiSessione::interrompi(const std::string& motivo) {
    if (finita_) return;
    if (prova_) {
        fermaProva();
        log("🔈 Audio: il tentativo si ferma — " + motivo);
    }
    fermaCattura(motivo);
    destinazione_.reset();
    aggiornaOrologio();
}

void AudioDiSessione::finisci(const std::string& motivo) {
    if (finita_) return;
    finita_ = true;
    if (prova_) {
        fermaProva();
        log("🔈 Audio: il tentativo si ferma — " + motivo);
    }
    fermaCattura(motivo);
    aggiornaOrologio();
    if (invio_) {
        invio_->chiudi();
        invio_.reset();
    }
    ambiente_.fineSessione();
}

} // namespace orvanto
