#include "app/EsecutoreComandi.hpp"

#include "app/MasterAppDelegate.hpp"
#include "foundation/Frase.hpp"

#include <algorithm>

namespace orvanto {
namespace {

std::string elencoCitato(const std::vector<std::string>& nomi) {
    std::string elenco;
    for (const auto& nome : nomi) {
        if (!elenco.empty()) elenco += ", ";
        elenco += citazione(nome);
    }
    return elenco;
}

} // namespace

EsecutoreComandi::EsecutoreComandi(std::weak_ptr<MasterAppDelegate> delegato, Cerca cerca)
    : delegato_(std::move(delegato)), cerca_(std::move(cerca)) {}

std::optional<EsitoComando> EsecutoreComandi::fattibile(Comando comando) const {
    auto delegato = delegato_.lock();
    if (!delegato) return std::nullopt;
    return fattibile(*delegato, comando);
}

std::optional<EsitoComando> EsecutoreComandi::fattibile(MasterAppDelegate& delegato, Comando comando) const {
    const auto ruolo = delegato.currentRole();
    switch (comando) {
    case Comando::diventaMonitor:
        return EsitoComando::nonOra(Frase("connettore.esito.monitor.ritirato"));
    case Comando::estendi:
        if (ruolo == AppRole::sender) return EsitoComando::giaCosi();
        if (ruolo == AppRole::receiver) return EsitoComando::nonOra(Frase("connettore.esito.sei.monitor"));
        return std::nullopt;
    case Comando::ferma:
        if (ruolo) return std::nullopt;
        delegato.servizi().schermo->annullaRitorno("lo stop chiesto da fuori, a schermo fermo");
        return EsitoComando::giaCosi();
    }
    return std::nullopt;
}

EsitoComando EsecutoreComandi::esegui(Comando comando) const {
    auto delegato = delegato_.lock();
    if (!delegato) return EsitoComando::annullato();
    if (auto esito = fattibile(*delegato, comando)) return *esito;
    switch (comando) {
    case Comando::diventaMonitor:
        return EsitoComando::nonOra(Frase("connettore.esito.monitor.ritirato"));
    case Comando::estendi:
        return estendiDaTastiera(*delegato);
    case Comando::ferma:
        // Stopped from outside, the screen Mac must not be called back after sleep.
        if (delegato->currentRole() == AppRole::sender)
            delegato->servizi().schermo->annullaRitorno("lo stop chiesto da fuori");
        delegato->cambiaModalita();
        return EsitoComando::fatto();
    }
    return EsitoComando::annullato();
}

EsitoComando EsecutoreComandi::estendiVerso(const std::optional<std::string>& nome) const {
    auto delegato = delegato_.lock();
    if (!delegato) return EsitoComando::annullato();
    if (auto esito = fattibile(*delegato, Comando::estendi)) return *esito;
    const auto& servizi = delegato->servizi();
    if (!delegato->currentRole() && servizi.schermo->puoEstendere()) {
        if (!nome) {
            delegato->scrivi("🗣 Estendi da fuori, senza nome → l'elenco dei dispositivi");
            servizi.finestreSchermo->mostraSceltaRapida();
            return EsitoComando::elenco();
        }
        return estendiSuNome(*delegato, *nome);
    }
    return estendiDaTastiera(*delegato);
}

EsitoComando EsecutoreComandi::estendiDaTastiera(MasterAppDelegate& delegato) const {
    delegato.estendiDaTastiera();
    return delegato.currentRole() == AppRole::sender ? EsitoComando::fatto() : EsitoComando::annullato();
}

EsitoComando EsecutoreComandi::estendiSuNome(MasterAppDelegate& delegato, const std::string& nome) const {
    const auto& servizi = delegato.servizi();
    const std::vector<DispositivoSchermo> trovati = servizi.schermo->trovati();
    std::vector<std::string> distinti;
    SCNomeDetto::Candidati candidati;
    for (const auto& schermo : trovati) {
        distinti.push_back(schermo.nomeDistinto(trovati));
        candidati.emplace_back(schermo.nome, schermo.servizio);
    }
    Frase motivo = trovati.empty() ? Frase("sc.voce.nessuno")
                                   : Frase("sc.voce.sconosciuto", {nome, elencoCitato(distinti)});

    std::optional<DispositivoSchermo> bersaglio;
    const SCNomeDetto::Esito esito = cerca_(nome, candidati);
    switch (esito.tipo) {
    case SCNomeDetto::Esito::Tipo::trovato: {
        auto trovato = std::find_if(trovati.begin(), trovati.end(), [&](const DispositivoSchermo& schermo) {
            return schermo.servizio == esito.servizio;
        });
        if (trovato != trovati.end()) bersaglio = *trovato;
        break;
    }
    case SCNomeDetto::Esito::Tipo::ambiguo:
        motivo = Frase("sc.voce.ambiguo", {nome, elencoCitato(esito.nomi)});
        break;
    case SCNomeDetto::Esito::Tipo::conferma:
        bersaglio = servizi.finestreSchermo->selezionato();
        if (!bersaglio && trovati.size() == 1) bersaglio = trovati.front();
        if (!bersaglio && trovati.size() >= 2) motivo = Frase("sc.voce.quale");
        break;
    case SCNomeDetto::Esito::Tipo::nessuno:
        break;
    }

    if (bersaglio) {
        delegato.scrivi("🗣 Estendi da fuori su «" + nome + "» → " + bersaglio->nome);
        servizi.finestreSchermo->scegli(*bersaglio);
        return EsitoComando::fatto();
    }
    delegato.scrivi("🗣 Estendi da fuori su «" + nome + "»: non è chiaro quale → resta l'elenco");
    servizi.finestreSchermo->mostraSceltaRapida();
    return EsitoComando::nonOra(std::move(motivo));
}

MasterAppDelegateServizi::ChiusureComandi EsecutoreComandi::chiusure() const {
    MasterAppDelegateServizi::ChiusureComandi chiusure;
    chiusure.fattibile = [esecutore = *this](Comando comando) { return esecutore.fattibile(comando); };
    chiusure.esegui = [esecutore = *this](Comando comando) { return esecutore.esegui(comando); };
    chiusure.estendiVerso = [esecutore = *this](std::optional<std::string> nome) {
        return esecutore.estendiVerso(nome);
    };
    return chiusure;
}

} // namespace orvanto
