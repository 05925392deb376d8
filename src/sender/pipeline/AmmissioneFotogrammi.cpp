#include "sender/pipeline/AmmissioneFotogrammi.hpp"

#include "foundation/PreferencesStore.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace orvanto {
namespace {

using Nanosecondi = AmmissioneFotogrammi::Nanosecondi;

double secondi(Clock::Duration durata) { return std::chrono::duration<double>(durata).count(); }
double millisecondi(Nanosecondi durata) { return std::chrono::duration<double, std::milli>(durata).count(); }

std::string numero(double valore) {
    char testo[64];
    std::snprintf(testo, sizeof testo, "%.0f", valore);
    return testo;
}

} // namespace

std::shared_ptr<AmmissioneFotogrammi> AmmissioneFotogrammi::create(Dipendenze dipendenze, std::int64_t fpsIniziali) {
    return std::shared_ptr<AmmissioneFotogrammi>(new AmmissioneFotogrammi(std::move(dipendenze), fpsIniziali));
}

AmmissioneFotogrammi::AmmissioneFotogrammi(Dipendenze dipendenze, std::int64_t fpsIniziali)
    : d_(std::move(dipendenze)), targetFrameInterval_(periodoPer(fpsIniziali)) {}

std::int64_t AmmissioneFotogrammi::attesaAvvioMs() {
    return PreferencesStore::integer("ORVANTO_ATTESA_AVVIO", "mittente.attesaAvvio", 2500);
}

Nanosecondi AmmissioneFotogrammi::periodoPer(std::int64_t fps) {
    if (fps < 2) return std::chrono::seconds(1);
    return Nanosecondi(1'000'000'000 / fps);
}

double AmmissioneFotogrammi::adesso() const { return secondi(d_.codaCattura->clock().now().time_since_epoch()); }

void AmmissioneFotogrammi::registra(std::string_view testo) const {
    if (d_.registra) d_.registra(testo);
}

void AmmissioneFotogrammi::impostaFotogrammi(std::int64_t fps) {
    targetFrameInterval_ = periodoPer(fps);
    nextFrameDeadline_.reset();
}

void AmmissioneFotogrammi::azzeraAssestamento() {
    primoFotogrammaDellaSessione_.reset();
    derivaVistaA_.reset();
    derivaFinitaA_.reset();
    tettoSospensioneSuperato_ = false;
    trattenutiPerStabilita_ = 0;
    timerRichiesta_.reset();
    tardivoDetto_ = false;
}

void AmmissioneFotogrammi::ammetti(const SampleBuffer& frame) {
    if (!d_.pipelineAvviata || !d_.pipelineAvviata()) return;
    if (!schermoAssestato()) {
        scartaTrattenuto();
        chiediDopoLAttesa();
        return;
    }
    const auto& pts = frame.presentationTime;
    if (pts) {
        const Nanosecondi periodo = targetFrameInterval_;
        if (!nextFrameDeadline_ || *pts < *nextFrameDeadline_ - periodo) {
            // First frame, a new rate, or a stream that jumped back: pace from here.
            nextFrameDeadline_ = *pts + periodo;
        } else if (*pts < *nextFrameDeadline_ - periodo / 4) {
            misure_.ultimoAnticipoMs = millisecondi(*nextFrameDeadline_ - *pts);
            trattieniFotogramma(frame);
            return;
        } else {
            *nextFrameDeadline_ += periodo;
            // More than a period late (a pause): no backlog of due frames.
            if (*nextFrameDeadline_ < *pts) nextFrameDeadline_ = *pts + periodo;
        }
    }

    ++misure_.accettatiDalLimite;
    registraUscita(pts);
    const double ora = adesso();
    if (misure_.istanteUltimoScarto) {
        misure_.vuotiDopoScarto.push_back((ora - *misure_.istanteUltimoScarto) * 1000);
        misure_.istanteUltimoScarto.reset();
    }
    if (misure_.istanteScartoSenzaRete) {
        misure_.vuotiSenzaRete.push_back((ora - *misure_.istanteScartoSenzaRete) * 1000);
        misure_.istanteScartoSenzaRete.reset();
    }
    if (ora - ultimoLogScarti_ >= ritmoRapporto && d_.rapporto) d_.rapporto();
    scartaTrattenuto();
    consegna(frame);
}

bool AmmissioneFotogrammi::schermoAssestato() {
    const Clock::TimePoint ora = d_.codaCattura->clock().now();
    if (!primoFotogrammaDellaSessione_) primoFotogrammaDellaSessione_ = ora;
    if (secondi(ora - *primoFotogrammaDellaSessione_) < static_cast<double>(attesaAvvioMs()) / 1000.0) {
        ++trattenutiPerStabilita_;
        return false;
    }
    if (d_.correzioneDerivaRecente && d_.correzioneDerivaRecente()) {
        if (!derivaVistaA_) {
            derivaVistaA_ = ora;
            tettoSospensioneSuperato_ = false;
        }
        derivaFinitaA_.reset();
        if (tettoSospensioneSuperato_) return true;
        if (secondi(ora - *derivaVistaA_) >= tettoSospensione) {
            tettoSospensioneSuperato_ = true;
            registra("⚠️ schermo non assestato dopo 1.5s — riprendo a trasmettere comunque");
            return true;
        }
        ++trattenutiPerStabilita_;
        return false;
    }
    if (derivaVistaA_) {
        if (!derivaFinitaA_) derivaFinitaA_ = ora;
        if (!tettoSospensioneSuperato_ && secondi(ora - *derivaFinitaA_) < quieteDopoDeriva) {
            ++trattenutiPerStabilita_;
            return false;
        }
        derivaVistaA_.reset();
        derivaFinitaA_.reset();
        tettoSospensioneSuperato_ = false;
    }
    if (trattenutiPerStabilita_ >= 1) {
        registra("🖼 schermo assestato: " + std::to_string(trattenutiPerStabilita_) +
                 " fotogrammi non spediti per non far lampeggiare l'altro Mac");
        trattenutiPerStabilita_ = 0;
    }
    return true;
}

void AmmissioneFotogrammi::chiediDopoLAttesa() {
    if (!d_.chiediFotogramma) return;
    const Clock::TimePoint ora = d_.codaCattura->clock().now();
    const auto attesa = std::chrono::milliseconds(attesaAvvioMs());
    // The end of the start wait, else a quiet period of a drift: a later
    // held frame moves the request on.
    Clock::Duration ritardo = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(quieteDopoDeriva));
    if (primoFotogrammaDellaSessione_ && ora - *primoFotogrammaDellaSessione_ < attesa)
        ritardo = *primoFotogrammaDellaSessione_ + attesa - ora;
    timerRichiesta_.reset();
    timerRichiesta_.emplace(
        *d_.codaCattura, ritardo,
        [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            self->timerRichiesta_.reset();
            if (self->d_.pipelineAvviata && self->d_.pipelineAvviata()) self->d_.chiediFotogramma();
        },
        DispatchTimer::Repeat::once);
}

void AmmissioneFotogrammi::trattieniFotogramma(const SampleBuffer& frame) {
    ++misure_.scartatiDalLimite;
    misure_.anticipiScarto.push_back(misure_.ultimoAnticipoMs);
    const double ora = adesso();
    misure_.istanteUltimoScarto = ora;
    if (!misure_.istanteScartoSenzaRete) misure_.istanteScartoSenzaRete = ora;

    fotogrammaTrattenuto_ = frame;
    timerTrattenuto_.reset();
    const double ritardo = std::max(ritardoMinimoRilascio, std::chrono::duration<double>(targetFrameInterval_).count());
    timerTrattenuto_.emplace(
        *d_.codaCattura, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(ritardo)),
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->rilasciaTrattenuto();
        },
        DispatchTimer::Repeat::once);
}

void AmmissioneFotogrammi::rilasciaTrattenuto() {
    // The timer is in its own handler: dropping it only marks it.
    timerTrattenuto_.reset();
    if (!d_.pipelineAvviata || !d_.pipelineAvviata()) return;
    if (!fotogrammaTrattenuto_) return;
    SampleBuffer frame = std::move(*fotogrammaTrattenuto_);
    fotogrammaTrattenuto_.reset();
    if (frame.presentationTime) nextFrameDeadline_ = *frame.presentationTime + targetFrameInterval_;
    ++misure_.trattenutiRilasciati;
    if (misure_.istanteUltimoScarto) {
        misure_.vuotiDopoScarto.push_back((adesso() - *misure_.istanteUltimoScarto) * 1000);
        misure_.istanteUltimoScarto.reset();
    }
    registraUscita(frame.presentationTime);
    consegna(frame);
}

void AmmissioneFotogrammi::scartaTrattenuto() {
    if (!fotogrammaTrattenuto_ && !timerTrattenuto_) return;
    fotogrammaTrattenuto_.reset();
    timerTrattenuto_.reset();
}

double AmmissioneFotogrammi::registraUscita(std::optional<Nanosecondi> pts) {
    const Clock::TimePoint istante = d_.codaCattura->clock().now();
    const double ora = secondi(istante.time_since_epoch());
    std::optional<double> buco;
    if (misure_.istanteUltimoAccettato) {
        buco = (ora - *misure_.istanteUltimoAccettato) * 1000;
        misure_.intervalliUscita.push_back(*buco);
    }
    std::optional<double> eta;
    if (pts) {
        // Presentation times are on the capture's clock.
        const double vecchio = millisecondi(std::chrono::duration_cast<Nanosecondi>(istante.time_since_epoch()) - *pts);
        if (vecchio > -200 && vecchio < 5000) eta = vecchio;
    }
    if (buco && *buco > 200) {
        if (auto movimento = d_.istanteUltimoMovimento ? d_.istanteUltimoMovimento() : std::nullopt) {
            const double fermoDa = (ora - *movimento) * 1000;
            misure_.riallineamenti.push_back({*buco, fermoDa, eta.value_or(-1)});
            // Once per spell: a still desktop that changes now and then
            // would say it at every change; the report counts them all.
            if (*buco > 500 && !std::exchange(tardivoDetto_, true))
                registra("🔇 riallineamento tardivo: " + numero(*buco) + " ms senza fotogrammi · la mano era ferma da " +
                         numero(fermoDa) + " ms · il fotogramma era vecchio di " +
                         (eta ? numero(*eta) + " ms" : std::string("non misurabile")));
        }
    } else if (buco) {
        // Frames flow again: the spell of stillness is over.
        tardivoDetto_ = false;
    }
    misure_.istanteUltimoAccettato = ora;
    return ora;
}

void AmmissioneFotogrammi::consegna(const SampleBuffer& frame) {
    if (frame.image) tracciaFotogramma(TracciaFotogrammi::Tappa::ammesso, frame.image->fotogramma());
    if (d_.consegna) d_.consegna(frame);
}

} // namespace orvanto
