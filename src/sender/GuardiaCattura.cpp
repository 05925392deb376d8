#include "sender/GuardiaCattura.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/session/LoginSession.hpp"
#include "screen/AlimentazioneVera.hpp"

namespace orvanto {

using GuardianoCattura::Azione;
using GuardianoCattura::Fase;

std::shared_ptr<GuardiaCattura> GuardiaCattura::create(Dipendenze dipendenze) {
    return std::shared_ptr<GuardiaCattura>(new GuardiaCattura(std::move(dipendenze)));
}

GuardiaCattura::GuardiaCattura(Dipendenze dipendenze) : d_(std::move(dipendenze)) {}

GuardianoCattura::Condizioni GuardiaCattura::condizioniAdesso(LoginSession& sessione, Displays& displays) {
    GuardianoCattura::Condizioni condizioni;
    condizioni.bloccato = AlimentazioneVera::schermoBloccato(sessione);
    condizioni.utenteDavanti = sessione.state().active.value_or(true);
    condizioni.schermoSveglio = displays.awake();
    return condizioni;
}

void GuardiaCattura::registra(std::string_view testo) const {
    if (d_.registra) d_.registra(testo);
}

bool GuardiaCattura::corrente(std::uint64_t sessione) const {
    return stato_ && stato_->sessione == sessione && d_.sessioneCorrente() == sessione;
}

bool GuardiaCattura::correnteAlGiro(std::uint64_t sessione, std::int64_t giro) const {
    return corrente(sessione) && stato_->giro == giro;
}

void GuardiaCattura::dopo(double secondi, std::function<void(GuardiaCattura&)> lavoro) {
    d_.principale->asyncAfter(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi)),
                              [weak = weak_from_this(), lavoro = std::move(lavoro)] {
                                  if (auto self = weak.lock()) lavoro(*self);
                              });
}

void GuardiaCattura::crea(std::uint64_t sessione) {
    Stato stato;
    stato.sessione = sessione;
    stato.inizio = GuardianoCattura::Condizioni::normali();
    stato.orologi = d_.orologi();
    stato.avvio = d_.principale->clock().now();
    stato_ = std::move(stato);
}

void GuardiaCattura::primoCampione(std::uint64_t sessione, std::int64_t flusso, std::int64_t millisecondi) {
    if (!corrente(sessione) || stato_->riuscitaDetta) return;
    // A late first sample of a flow that a restart replaced says nothing of the new one.
    if (flusso != d_.flussoAttuale()) return;
    stato_->fase.reset();
    if (!stato_->destIP) {
        stato_->campioneInAnticipo = true;
        return;
    }
    stato_->riuscitaDetta = true;
    if (stato_->riavviata) registra(GuardianoCattura::testoRipresa(millisecondi));
    if (d_.catturaRiuscita) d_.catturaRiuscita(*stato_->destIP);
}

void GuardiaCattura::armaGuardia(std::uint64_t sessione, const std::string& destIP) {
    if (!corrente(sessione)) return;
    stato_->destIP = destIP;
    stato_->avvio = d_.principale->clock().now();
    if (stato_->campioneInAnticipo) {
        stato_->riuscitaDetta = true;
        if (d_.catturaRiuscita) d_.catturaRiuscita(destIP);
        return;
    }
    stato_->fase = Fase::primoFlusso;
    programmaControllo();
}

void GuardiaCattura::nuovoGiro() {
    ++stato_->giro;
    stato_->inizio = d_.condizioniAdesso();
    stato_->orologi = d_.orologi();
}

void GuardiaCattura::programmaControllo() {
    if (!stato_ || !stato_->fase) return;
    nuovoGiro();
    dopo(GuardianoCattura::attesa(*stato_->fase),
         [sessione = stato_->sessione, giro = stato_->giro](GuardiaCattura& g) { g.controllaCattura(sessione, giro); });
}

void GuardiaCattura::controllaCattura(std::uint64_t sessione, std::int64_t giro) {
    if (!correnteAlGiro(sessione, giro) || !stato_->fase) return;
    d_.leggiCampioni([weak = weak_from_this(), sessione, giro](std::int64_t campioni) {
        if (auto self = weak.lock()) self->decidiCattura(sessione, giro, campioni);
    });
}

void GuardiaCattura::diciRimando(GuardianoCattura::Motivo motivo, Fase fase) {
    if (stato_->rimandiDetti.emplace(GuardianoCattura::testo(motivo)).second)
        registra(GuardianoCattura::testoRimando(motivo, fase));
}

void GuardiaCattura::decidiCattura(std::uint64_t sessione, std::int64_t giro, std::int64_t campioni) {
    if (!correnteAlGiro(sessione, giro) || !stato_->fase || !d_.captureStarted()) return;
    const auto adesso = d_.condizioniAdesso();
    const bool dormito = d_.orologi().dormitoDa(stato_->orologi, GuardianoCattura::sogliaSonno);
    const Azione azione = GuardianoCattura::decidi(campioni, *stato_->fase, stato_->inizio, adesso, dormito);
    switch (azione.caso) {
    case Azione::Caso::errore: chiudiPerCatturaMuta(std::nullopt); break;
    case Azione::Caso::riavvia: riavviaCattura(); break;
    case Azione::Caso::finito: stato_->fase.reset(); break;
    case Azione::Caso::rimanda:
        diciRimando(*azione.motivo, *stato_->fase);
        programmaControllo();
        break;
    }
}

void GuardiaCattura::riavviaCattura() {
    stato_->fase.reset();
    d_.principale->async([weak = weak_from_this(), sessione = stato_->sessione] {
        if (auto self = weak.lock()) self->riavviaSuMain(sessione);
    });
}

void GuardiaCattura::riavviaSuMain(std::uint64_t sessione) {
    if (!corrente(sessione) || stato_->riuscitaDetta) return;
    const StatoSchermo schermo = d_.statoSchermo ? d_.statoSchermo() : StatoSchermo{};
    const bool permesso = d_.permessoRegistrazione && d_.permessoRegistrazione();
    registra(GuardianoCattura::testoMuta(
        GuardianoCattura::descrizioneSchermo(schermo.larghezza, schermo.altezza, schermo.addormentato, schermo.duplicato),
        permesso));
    RiepilogoSessione::condiviso().registraAvviso(ErrorCode::avvisoCatturaMuta,
                                                  std::string(GuardianoCattura::dettaglioRiavvio));
    stato_->riavviata = true;
    sorvegliaRiavvio();
    d_.riavvia([weak = weak_from_this(), sessione](std::optional<std::string> errore) {
        if (auto self = weak.lock()) self->riavvioTornato(sessione, errore);
    });
}

void GuardiaCattura::riavvioTornato(std::uint64_t sessione, const std::optional<std::string>& errore) {
    if (errore) {
        if (!corrente(sessione)) return;
        registra("   il riavvio della cattura non è partito: " + *errore);
        chiudiPerCatturaMuta(std::nullopt);
        return;
    }
    if (d_.sessioneCorrente() != sessione) {
        registra("↩️ Cattura riavviata ma la sessione è già finita — la fermo");
        if (d_.fermaCattura) d_.fermaCattura();
        return;
    }
    if (stato_ && stato_->sessione == sessione && !stato_->riuscitaDetta) {
        stato_->fase = Fase::dopoIlRiavvio;
        programmaControllo();
    }
}

void GuardiaCattura::sorvegliaRiavvio() {
    if (!stato_ || stato_->fase) return;
    nuovoGiro();
    dopo(GuardianoCattura::attesaRiavvio,
         [sessione = stato_->sessione, giro = stato_->giro](GuardiaCattura& g) { g.controllaRiavvio(sessione, giro); });
}

void GuardiaCattura::controllaRiavvio(std::uint64_t sessione, std::int64_t giro) {
    if (!correnteAlGiro(sessione, giro) || stato_->fase || stato_->riuscitaDetta || !d_.captureStarted()) return;
    const bool dormito = d_.orologi().dormitoDa(stato_->orologi, GuardianoCattura::sogliaSonno);
    const Azione azione =
        GuardianoCattura::decidi(0, Fase::dopoIlRiavvio, stato_->inizio, d_.condizioniAdesso(), dormito);
    if (azione.caso == Azione::Caso::rimanda) {
        diciRimando(*azione.motivo, Fase::dopoIlRiavvio);
        sorvegliaRiavvio();
        return;
    }
    registra(GuardianoCattura::testoRiavvioNonTornato);
    chiudiPerCatturaMuta(std::string(GuardianoCattura::dettaglioRiavvioNonTornato));
}

void GuardiaCattura::chiudiPerCatturaMuta(std::optional<std::string> dettaglio) {
    if (!stato_ || stato_->sessione != d_.sessioneCorrente()) return;
    const double secondi = std::chrono::duration<double>(d_.principale->clock().now() - stato_->avvio).count();
    stato_.reset();
    registra(GuardianoCattura::testoAncoraMuta(secondi));
    RiepilogoSessione::condiviso().registraAvviso(ErrorCode::catturaMuta,
                                                  dettaglio ? *dettaglio : GuardianoCattura::dettaglioAncoraMuta(secondi));
    if (d_.chiusa) d_.chiusa();
}

} // namespace orvanto
