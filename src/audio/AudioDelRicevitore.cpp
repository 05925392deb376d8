#include "audio/AudioDelRicevitore.hpp"

#include "audio/RiproduzioneAudio.hpp"
#include "audio/SecondiFermi.hpp"
#include "foundation/stream/ErroreAudio.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <cmath>
#include <utility>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto periodoGiro = 1s;

AmbienteAudioRicevitore completo(AmbienteAudioRicevitore a) {
    if (!a.creaRiproduzione)
        a.creaRiproduzione = [](const Crypto::SymmetricKey& chiave) -> std::shared_ptr<RiproduzionePerSessione> {
            return std::make_shared<RiproduzioneAudio>(chiave);
        };
    if (!a.orologio) a.orologio = &secondiFermi;
    if (!a.principale) a.principale = &MainQueue::shared();
    return a;
}

} // namespace

std::shared_ptr<AudioDelRicevitore> AudioDelRicevitore::perChiave(const std::optional<Crypto::SymmetricKey>& chiave,
                                                                   std::shared_ptr<AudioDelRicevitore> attuale,
                                                                   AmbienteAudioRicevitore ambiente, Log log) {
    if (!chiave) return nullptr;
    if (attuale && attuale->chiave_ == *chiave) return attuale;
    return std::make_shared<AudioDelRicevitore>(*chiave, std::move(ambiente), std::move(log));
}

AudioDelRicevitore::AudioDelRicevitore(const Crypto::SymmetricKey& chiave, AmbienteAudioRicevitore ambiente, Log log)
    : chiave_(chiave), ambiente_(completo(std::move(ambiente))), log_(std::move(log)) {}

AudioDelRicevitore::~AudioDelRicevitore() {
    giroTimer_.reset();
    if (pozzo_) pozzo_->ferma();
    if (riproduzione_) riproduzione_->ferma();
}

std::optional<std::uint16_t> AudioDelRicevitore::avvia() {
    if (acceso_) return porta_;
    if (!riproduzione_) {
        riproduzione_ = ambiente_.creaRiproduzione(chiave_);
        riproduzione_->codaRichiami(*ambiente_.principale);
        const std::weak_ptr<AudioDelRicevitore> debole = weak_from_this();
        riproduzione_->suInizio([debole] {
            if (const auto audio = debole.lock()) audio->inizioArrivo();
        });
        riproduzione_->suFine([debole] {
            if (const auto audio = debole.lock()) audio->fineArrivo("da 2 s non arrivano pacchetti");
        });
    }
    std::uint16_t porta = 0;
    try {
        porta = riproduzione_->avvia(portaPreferita);
    } catch (const ErroreAudio& errore) {
        riproduzione_->ferma();
        scrivi("⚠️ Audio: la porta dell'audio non si apre (" + errore.testo() + "): l'audio dell'altro Mac resta là");
        return std::nullopt;
    }
    acceso_ = true;
    porta_ = porta;
    if (ambiente_.creaPozzo) {
        pozzo_ = ambiente_.creaPozzo();
        pozzo_->log = log_;
        pozzo_->avvia(porta_);
    }
    return porta_;
}

void AudioDelRicevitore::ferma() {
    if (!acceso_) return;
    acceso_ = false;
    if (pozzo_) pozzo_->ferma();
    pozzo_.reset();
    riproduzione_->ferma();
    fineArrivo("fine della sessione");
    porta_ = 0;
}

void AudioDelRicevitore::inizioArrivo() {
    if (!acceso_ || arriva_) return;
    arriva_ = true;
    ultimoRegistro_ = ambiente_.orologio();
    scrivi("🔊 Audio: arriva dall'altro Mac (porta " + std::to_string(porta_) + ") e esce dalle casse di questo Mac");
    if (ambiente_.conGiro && !giroTimer_)
        giroTimer_ = std::make_unique<DispatchTimer>(*ambiente_.principale, periodoGiro,
                                                     [debole = weak_from_this()] {
                                                         if (const auto audio = debole.lock()) audio->statistiche();
                                                     });
}

void AudioDelRicevitore::fineArrivo(const std::string& motivo) {
    if (!arriva_) return;
    arriva_ = false;
    giroTimer_.reset();
    scrivi("🔈 Audio: non arriva più — " + motivo);
}

void AudioDelRicevitore::statistiche() {
    if (!arriva_ || !riproduzione_) return;
    const double adesso = ambiente_.orologio();
    if (adesso - ultimoRegistro_ < intervalloStatistiche) return;
    ultimoRegistro_ = adesso;
    const ContiRiproduzione c = riproduzione_->conti();
    const auto n = [](auto v) { return std::to_string(v); };
    scrivi("🔊 Audio: " + n(c.validi) + " pacchetti buoni, " + n(c.persiInRete) + " persi in rete, " + n(c.rifiutati) +
           " rifiutati, " + n(c.ripetuti) + " ripetuti; " + "bersaglio " + n(c.bersaglioMs) + " ms, riempimento " +
           n(std::llround(c.riempimentoMedioMs)) + " ms, vuoti " + n(c.cuscinetto.vuoti) + "; " + "motore " +
           (c.motoreAcceso ? "acceso" : "SPENTO") + " (rifatto " + n(c.motoriFatti < 2 ? 0 : c.motoriFatti - 1) +
           " volte)");
}

void AudioDelRicevitore::scrivi(const std::string& riga) const {
    if (log_) log_(riga);
}

} // namespace orvanto
