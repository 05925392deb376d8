#include "sender/pipeline/StadioEncoder.hpp"

#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/VideoEncoderError.hpp"

#include <string>
#include <utility>

namespace orvanto {

std::shared_ptr<StadioEncoder> StadioEncoder::create(Dipendenze dipendenze) {
    return std::shared_ptr<StadioEncoder>(new StadioEncoder(std::move(dipendenze)));
}

StadioEncoder::StadioEncoder(Dipendenze dipendenze) : d_(std::move(dipendenze)) {}

void StadioEncoder::registra(std::string_view testo) const {
    if (d_.registra) d_.registra(testo);
}

void StadioEncoder::consegnaFotogramma(const SampleBuffer& frame) {
    bool creare = false;
    std::uint64_t generazione = 0;
    {
        std::lock_guard lock(mutex_);
        if (d_.pipelineAvviata && !d_.pipelineAvviata()) return;
        if (encoderRestartAt_) {
            if (std::chrono::duration<double>(d_.clock->now() - *encoderRestartAt_).count() <
                encoderRestartGracePeriod) {
                ++scartatiPerEncoderNonPronto_;
                return;
            }
            encoderRestartAt_.reset();
        }
        if (!encoder_) {
            if (encoderCreationFailed_) return;
            if (ripiegoTettoInCorso_ || fermateInCorso_ > 0) {
                ++scartatiPerEncoderNonPronto_;
                return;
            }
            creare = true;
        }
        generazione = cambi_;
    }
    if (creare) creaEncoder(frame, generazione);
    else offri(frame);
}

void StadioEncoder::creaEncoder(const SampleBuffer& frame, std::uint64_t generazione) {
    if (!frame.image) return;
    const std::int32_t w = frame.image->width();
    const std::int32_t h = frame.image->height();
    const EncoderProfile profilo = d_.profilo();
    registra("First frame received: " + std::to_string(w) + "x" + std::to_string(h) +
             " — initializing encoder con profile=" + profilo.label + "...");
    std::shared_ptr<VideoEncoder> nuovo;
    std::string errore;
    try {
        nuovo = d_.creaEncoder(w, h);
        nuovo->createSession(profilo, d_.uscita);
    } catch (const VideoEncoderError& e) {
        errore = e.description();
        nuovo.reset();
    }

    if (nuovo) {
        bool superato;
        {
            std::lock_guard lock(mutex_);
            // A restart or a tear-down came since the frame was admitted: it
            // is of the old raster, or of a session that ended.
            superato = cambi_ != generazione;
            if (!superato) {
                encoder_ = nuovo;
                encoderSostituitoNellaFinestra_ = true;
            }
        }
        if (superato) {
            nuovo->stop();
            return;
        }
        registra("✅ Encoder pronto.");
        offri(frame);
        return;
    }

    if (auto gradino = SenderConfig::gradinoSotto(w, h)) {
        const auto& misura = SenderConfig::gradini[static_cast<std::size_t>(*gradino)];
        SenderConfig::gradinoAttuale = *gradino;
        {
            std::lock_guard lock(mutex_);
            ripiegoTettoInCorso_ = true;
        }
        registra("⚠️ L'encoder ha rifiutato " + std::to_string(w) + "×" + std::to_string(h) + ": " + errore);
        registra("   → scendo al gradino " + std::to_string(*gradino) + " (max " + std::to_string(misura.width) + "×" +
                 std::to_string(misura.height) + ") e riconfiguro la cattura");
        auto fatto = [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                self->ripiegoTettoInCorso_ = false;
            }
            self->registra("↩️ Cattura riconfigurata — riprovo l'encoder al prossimo fotogramma");
        };
        if (d_.riconfiguraCattura) d_.riconfiguraCattura(fatto);
        else fatto();
        return;
    }

    {
        std::lock_guard lock(mutex_);
        encoderCreationFailed_ = true;
    }
    registra("❌ Avvio dell'encoder non riuscito: " + errore);
    registra("   → un solo tentativo: interrompo la sessione invece di ritentare a ogni fotogramma");
    if (d_.rinuncia) d_.rinuncia();
}

void StadioEncoder::offri(const SampleBuffer& frame) {
    std::function<void(const SampleBuffer&)> offer;
    {
        std::lock_guard lock(mutex_);
        if (!encodePump_) {
            encodePump_ = d_.creaPompa([weak = weak_from_this()](const SampleBuffer& inAttesa) {
                auto self = weak.lock();
                if (!self) return;
                if (auto encoder = self->encoder()) encoder->encode(inAttesa);
            });
        }
        offer = encodePump_->offer;
    }
    if (offer) offer(frame);
}

void StadioEncoder::restartEncoderForDensityChange() {
    std::optional<Pompa> pompa;
    std::shared_ptr<VideoEncoder> vecchio;
    {
        std::lock_guard lock(mutex_);
        pompa = std::move(encodePump_);
        encodePump_.reset();
        ++cambi_;
        vecchio = std::move(encoder_);
        encoder_.reset();
        if (vecchio) ++fermateInCorso_;
    }
    if (pompa && pompa->annulla) pompa->annulla();
    if (!vecchio) {
        registra("(restartEncoderForDensityChange: no encoder corrente — nothing to do)");
        return;
    }
    registra("🔄 Density change runtime: restart encoder per nuovo raster (grace=300ms)");
    vecchio->stop();
    std::lock_guard lock(mutex_);
    --fermateInCorso_;
    encoderRestartAt_ = d_.clock->now();
}

void StadioEncoder::ferma(bool anchePompa) {
    std::optional<Pompa> pompa;
    std::shared_ptr<VideoEncoder> vecchio;
    {
        std::lock_guard lock(mutex_);
        if (anchePompa) {
            pompa = std::move(encodePump_);
            encodePump_.reset();
        }
        ++cambi_;
        vecchio = std::move(encoder_);
        encoder_.reset();
        if (vecchio) ++fermateInCorso_;
        encoderCreationFailed_ = false;
        ripiegoTettoInCorso_ = false;
        encoderRestartAt_.reset();
    }
    if (pompa && pompa->annulla) pompa->annulla();
    if (!vecchio) return;
    vecchio->stop();
    std::lock_guard lock(mutex_);
    --fermateInCorso_;
}

std::shared_ptr<VideoEncoder> StadioEncoder::encoder() const {
    std::lock_guard lock(mutex_);
    return encoder_;
}

bool StadioEncoder::encoderCreationFailed() const {
    std::lock_guard lock(mutex_);
    return encoderCreationFailed_;
}

std::int64_t StadioEncoder::prendiScartatiNonPronto() {
    std::lock_guard lock(mutex_);
    return std::exchange(scartatiPerEncoderNonPronto_, 0);
}

bool StadioEncoder::prendiEncoderSostituito() {
    std::lock_guard lock(mutex_);
    return std::exchange(encoderSostituitoNellaFinestra_, false);
}

std::int64_t StadioEncoder::prendiSostituitiPompa() {
    std::function<std::int64_t()> prendi;
    {
        std::lock_guard lock(mutex_);
        if (encodePump_) prendi = encodePump_->prendiSostituiti;
    }
    return prendi ? prendi() : 0;
}

} // namespace orvanto
