#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/Assistenti.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>

namespace orvanto {
namespace {

using namespace esito_azione;

// The "result" word, the activity key and its ok flag of each outcome.
struct VoceEsito {
    std::string_view parola;
    std::string_view chiave;
    bool ok;
};

VoceEsito voce(const EsitoAzione& esito, bool automatico) {
    struct Visita {
        bool automatico;
        VoceEsito operator()(const Fatto&) const {
            return {"done", automatico ? "connettore.registro.ai.fatto.auto" : "connettore.registro.ai.fatto", true};
        }
        VoceEsito operator()(const GiaCosi&) const { return {"already", "connettore.registro.ai.gia", true}; }
        VoceEsito operator()(const NonOra&) const { return {"not_now", "connettore.registro.ai.nonora", false}; }
        VoceEsito operator()(const Elenco&) const { return {"choose_device", "connettore.registro.ai.elenco", true}; }
        VoceEsito operator()(const Negato&) const { return {"declined", "connettore.registro.ai.negato", false}; }
        VoceEsito operator()(const SenzaRisposta&) const { return {"no_answer", "connettore.registro.ai.nessuna", false}; }
        VoceEsito operator()(const Occupato&) const { return {"busy", "connettore.registro.ai.occupato", false}; }
    };
    return std::visit(Visita{automatico}, esito);
}

// Every string of the data, however deep, with its codes masked; but for a
// diagnostic log's file name, the application's own, whose time of day
// ("diagnostic-2026-12-21-064235.log") is no code.
void mascheraDati(nlohmann::json& dati) {
    if (dati.is_string()) {
        dati = Anonimato::mascheraCodici(dati.get<std::string>());
        return;
    }
    if (dati.is_object()) {
        for (auto& [chiave, valore] : dati.items())
            if (chiave != "log") mascheraDati(valore);
        return;
    }
    if (dati.is_array())
        for (auto& valore : dati) mascheraDati(valore);
}

} // namespace

void AzioniAssistenti::esegui(const std::string& azione, const nlohmann::json& argomenti, const std::string& cliente,
                              Anonimato& anonimato, Completamento completamento) {
    const auto caso = AzioneAI::daNome(azione);
    if (!caso) {
        // The tool provider hands on only the catalogue's actions.
        completamento({"unknown action " + azione, nlohmann::json::object(), true});
        return;
    }
    esegui(*caso, argomenti, cliente, anonimato, std::move(completamento));
}

void AzioniAssistenti::esegui(AzioneAI azione, const nlohmann::json& argomenti, const std::string& cliente,
                              Anonimato& anonimato, Completamento completamento) {
    const Frase nome = Assistenti::nomeCliente(cliente);
    const std::string nomeTesto = Assistenti::nomeClienteTesto(cliente);
    const Decisione decisione = decidi(azione, dipendenze_.lockdown(), sempreConsentita(azione), automatico());
    const auto* esegui = std::get_if<Esegui>(&decisione);
    const bool perAutomatico = esegui && esegui->automatico;
    const auto fine = [&](const EsitoAzione& esito, bool automatico) {
        concludi(azione, nome, anonimato, completamento, esito, automatico);
    };

    if (azione == AzioneAI::diventaMonitor) return fine(NonOra{Frase("connettore.esito.monitor.ritirato")}, false);
    if (const auto* rifiuta = std::get_if<Rifiuta>(&decisione)) return fine(NonOra{rifiuta->motivo}, false);

    Preparazione pronta = preparazione(azione, argomenti, nomeTesto, anonimato);
    if (const auto* attesa = std::get_if<Attesa>(&pronta))
        return aspetta(attesa->fino, azione, argomenti, cliente, anonimato, std::move(completamento));
    if (const auto* esito = std::get_if<EsitoAzione>(&pronta)) return fine(*esito, perAutomatico);
    Piano& piano = std::get<Piano>(pronta);
    if (esegui)
        return avvia(piano, [this, azione, nome, &anonimato, completamento, perAutomatico](const EsitoAzione& esito) {
            concludi(azione, nome, anonimato, completamento, esito, perAutomatico);
        });

    // Never queued: the user answers one question at a time.
    if (inAttesa) return fine(Occupato{}, false);
    inAttesa = true;
    Pulsanti pulsanti{{piano.pulsanteSi.value_or(L10n::text("connettore.azione.consenti")), Risposta::ora}};
    if (std::get<Chiedi>(decisione).conSempre)
        pulsanti.emplace_back(L10n::text("connettore.azione.consenti.sempre"), Risposta::sempre);
    pulsanti.emplace_back(L10n::text("connettore.azione.no"), Risposta::no);
    auto richiesta = std::make_shared<Richiesta>(
        Richiesta{azione, nome, nomeTesto, &anonimato, std::move(completamento), argomenti, piano.bersaglio});
    chiedi(piano.titolo, piano.testo, pulsanti,
           [vita = std::weak_ptr<void>(vita_), this, richiesta = std::move(richiesta)](Risposta risposta) mutable {
               if (!vita.lock() || !richiesta) return;
               // Released once answered, whoever keeps the closure.
               auto contesto = std::move(*richiesta);
               richiesta.reset();
               dopoConferma(std::move(contesto), risposta);
           });
}

void AzioniAssistenti::chiediConferma(const std::string& titolo, const std::string& testo, const Pulsanti& pulsanti,
                                      std::function<void(Risposta)> fine) {
    using namespace std::chrono_literals;
    if (!conferma) return fine(Risposta::nessuna);
    conferma(titolo, testo, pulsanti, 45s, std::move(fine));
}

void AzioniAssistenti::dopoConferma(Richiesta r, Risposta risposta) {
    inAttesa = false;
    const auto fine = [this, r](const EsitoAzione& esito) {
        concludi(r.azione, r.cliente, *r.anonimato, r.completamento, esito, false);
    };
    if (!connettoreAcceso || !connettoreAcceso()) return fine(NonOra{Frase("connettore.azione.spento")});
    if (risposta == Risposta::no) return fine(Negato{});
    if (risposta == Risposta::nessuna) return fine(SenzaRisposta{});
    if (dipendenze_.lockdown()) return fine(NonOra{Frase("connettore.rifiuto.lockdown")});
    // Stored first: the user chose it, whatever the state now allows.
    if (risposta == Risposta::sempre) consentiSempre(r.azione, true);
    Preparazione di_nuovo = preparazione(r.azione, r.argomenti, r.clienteTesto, *r.anonimato);
    // The computer was found for the question: gone now, it is not waited for again.
    if (const auto* attesa = std::get_if<Attesa>(&di_nuovo)) return fine(attesa->rifiuto);
    if (const auto* pronto = std::get_if<EsitoAzione>(&di_nuovo)) return fine(*pronto);
    Piano& piano = std::get<Piano>(di_nuovo);
    // The user said yes to another target.
    if (piano.bersaglio != r.bersaglio) return fine(NonOra{Frase("connettore.azione.cambiato")});
    avvia(piano, fine);
}

void AzioniAssistenti::aspetta(Clock::TimePoint fino, AzioneAI azione, const nlohmann::json& argomenti,
                               const std::string& cliente, Anonimato& anonimato, Completamento completamento) {
    WorkQueue& coda = principale();
    const auto resta = fino - coda.clock().now();
    // The whole road again: Lockdown or a permission may have changed meanwhile.
    coda.asyncAfter(std::min<Clock::Duration>(resta, passoAttesa),
                    [vita = std::weak_ptr<void>(vita_), this, azione, argomenti, cliente, &anonimato,
                     completamento = std::move(completamento)]() mutable {
                        if (!vita.lock()) return;
                        // Switched off meanwhile: answered as a question it closed would be.
                        if (connettoreAcceso && !connettoreAcceso())
                            return concludi(azione, Assistenti::nomeCliente(cliente), anonimato, completamento,
                                            NonOra{Frase("connettore.azione.spento")}, false);
                        esegui(azione, argomenti, cliente, anonimato, std::move(completamento));
                    });
}

WorkQueue& AzioniAssistenti::principale() const {
    return dipendenze_.principale ? *dipendenze_.principale : MainQueue::shared();
}

AzioniAssistenti::Preparazione AzioniAssistenti::nonTrovato(std::optional<Clock::TimePoint> da,
                                                           EsitoAzione rifiuto) const {
    if (da && principale().clock().now() < *da + dipendenze_.assestamento)
        return Attesa{*da + dipendenze_.assestamento, std::move(rifiuto)};
    return rifiuto;
}

void AzioniAssistenti::avvia(Piano& piano, std::function<void(const EsitoAzione&)> fine) {
    if (!piano.faiAsincrono) return fine(piano.fai());
    piano.faiAsincrono([vita = std::weak_ptr<void>(vita_), fine = std::move(fine)](const EsitoAzione& esito) {
        if (vita.lock()) fine(esito);
    });
}

void AzioniAssistenti::concludi(AzioneAI azione, const Frase& cliente, Anonimato& anonimato,
                                const Completamento& completamento, const EsitoAzione& esito, bool automatico) {
    registraEsito(azione, cliente, esito, automatico);
    completamento(risposta(azione, esito, anonimato));
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparazione(AzioneAI azione, const nlohmann::json& argomenti,
                                                              const std::string& cliente, Anonimato& anonimato) {
    if (dipendenze_.prepara) return dipendenze_.prepara(azione, argomenti, cliente, anonimato);
    return prepara(azione, argomenti, cliente, anonimato);
}

RispostaAttrezzo AzioniAssistenti::risposta(AzioneAI azione, const EsitoAzione& esito, Anonimato& anonimato) {
    const VoceEsito v = voce(esito, false);
    nlohmann::json dati = {{"action", azione.rawValue()}, {"result", v.parola}};
    struct Visita {
        nlohmann::json& dati;
        std::string operator()(const Fatto& f) const { return conDati(f.testo, f.dati); }
        std::string operator()(const GiaCosi& g) const { return g.testo; }
        std::string operator()(const NonOra& n) const { return n.motivo.testo(); }
        std::string operator()(const Elenco& e) const { return conDati(e.testo, e.dati); }
        std::string operator()(const Negato&) const { return L10n::text("connettore.azione.negato"); }
        // The alert's default time-out, not the one it was given.
        std::string operator()(const SenzaRisposta&) const {
            return L10n::format("connettore.azione.senza.risposta", {"45"});
        }
        std::string operator()(const Occupato&) const { return L10n::text("connettore.azione.occupato"); }

        std::string conDati(const std::string& testo, const nlohmann::json& propri) const {
            if (propri.is_object())
                for (const auto& [chiave, valore] : propri.items()) dati[chiave] = valore;
            return testo;
        }
    };
    const std::string testo = std::visit(Visita{dati}, esito);
    mascheraDati(dati);
    return {anonimato.pulisci(Anonimato::mascheraCodici(testo)), std::move(dati), !v.ok};
}

void AzioniAssistenti::registraEsito(AzioneAI azione, const Frase& cliente, const EsitoAzione& esito,
                                     bool automatico) {
    const VoceEsito v = voce(esito, automatico);
    std::vector<Frase::Parte> parti{cliente, azione.frase()};
    if (const auto* nonOra = std::get_if<NonOra>(&esito)) parti.emplace_back(nonOra->motivo);
    dipendenze_.registra(Frase(std::string(v.chiave), std::move(parti)), v.ok);
}

} // namespace orvanto
