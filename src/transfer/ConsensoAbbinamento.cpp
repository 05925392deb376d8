#include "transfer/ConsensoAbbinamento.hpp"

#include "foundation/DomandaInCorso.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/PortaFinestraFT.hpp"
#include "transfer/Protocollo.hpp"

#include <mutex>
#include <string>
#include <utility>

namespace orvanto::ConsensoAbbinamento {
namespace {

using Funzione = DomandaInCorso::Funzione;

std::mutex serratura;
std::optional<std::string> domanda; // under serratura

} // namespace

ConsensiFile consensi() {
    return {
        .rifiutato = Autorizzazioni::rifiutato,
        .consentitoSempre = Autorizzazioni::consentitoSempre,
        .perOra = Autorizzazioni::perOra,
        .prendiDomanda = prendiDomanda,
        .lasciaDomanda = lasciaDomanda,
        .chiedi = chiedi,
        .domandaDecaduta = domandaDecaduta,
        .ricorda = ricorda,
        .respintoDaSolo = {},
        .occupatoAltrove = DomandaInCorso::occupata,
    };
}

bool prendiDomanda() {
    std::lock_guard lock(serratura);
    if (domanda) return false;
    domanda = DomandaInCorso::apri(Funzione::file);
    return domanda.has_value();
}

void lasciaDomanda() {
    std::optional<std::string> chiave;
    {
        std::lock_guard lock(serratura);
        chiave = std::exchange(domanda, std::nullopt);
    }
    DomandaInCorso::chiudi(chiave);
}

void chiedi(const AltroCapoFile& altro, ConsensiFile::Risposta risposta) {
    PortaFinestraFT::attuale().mostraInArrivo(altro.nome, altro.codice, Protocollo::secondiPerDecidere,
                                              std::move(risposta));
}

void domandaDecaduta(const AltroCapoFile&, bool) {
    PortaFinestraFT::attuale().chiudiInArrivo();
}

void ricorda(const AltroCapoFile& altro, DecisioneFile decisione) {
    switch (decisione) {
    case DecisioneFile::consentiSempre:
        Autorizzazioni::ricordaConsentito(altro.chiave, altro.nome, altro.dispositivo);
        break;
    case DecisioneFile::consentiUnaVolta:
        Autorizzazioni::consentiPerOra(altro.chiave);
        break;
    case DecisioneFile::rifiuta:
        Autorizzazioni::togliPerOra(altro.chiave);
        break;
    case DecisioneFile::blocca:
        Autorizzazioni::ricordaBloccato(altro.chiave, altro.nome, altro.dispositivo);
        break;
    case DecisioneFile::senzaRisposta:
        break;
    }
}

void mostraCodice(const std::optional<AltroCapoFile>& altro) {
    if (altro) {
        DomandaInCorso::segnaAttesa(Funzione::file);
        MainQueue::shared().async([nome = altro->nome, codice = altro->codice] {
            PortaFinestraFT::attuale().mostraInUscita(nome, codice);
        });
        return;
    }
    DomandaInCorso::togliAttesa(Funzione::file);
    MainQueue::shared().async([] { PortaFinestraFT::attuale().chiudiInUscita(); });
}

} // namespace orvanto::ConsensoAbbinamento
