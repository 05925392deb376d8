#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/ArgomentiAzione.hpp"
#include "foundation/L10n.hpp"
#include "screen/SCNomeDetto.hpp"

namespace orvanto {
namespace {

using namespace esito_azione;

std::vector<std::string> nomiDistinti(const std::vector<DispositivoSchermo>& dispositivi) {
    std::vector<std::string> nomi;
    for (const auto& dispositivo : dispositivi) nomi.push_back(dispositivo.nomeDistinto(dispositivi));
    return nomi;
}

} // namespace

std::optional<DispositivoSchermo> AzioniAssistenti::trovaSchermo(const std::string& domanda,
                                                                 const std::vector<DispositivoSchermo>& dispositivi,
                                                                 Anonimato& anonimato) {
    const std::string cercato = pulisciNome(domanda);
    const DispositivoSchermo* colpito = nullptr;
    int colpi = 0;
    if (!cercato.empty())
        for (const auto& dispositivo : dispositivi) {
            const std::string distinto = dispositivo.nomeDistinto(dispositivi);
            for (const auto& nome : {distinto, anonimato.nomeMac(distinto), dispositivo.servizio,
                                     anonimato.nomeMac(dispositivo.servizio)})
                if (pulisciNome(nome) == cercato) {
                    colpito = &dispositivo;
                    ++colpi;
                    break;
                }
        }
    if (colpi == 1) return *colpito;
    SCNomeDetto::Candidati candidati;
    for (const auto& dispositivo : dispositivi) candidati.emplace_back(dispositivo.nome, dispositivo.servizio);
    const auto esito = SCNomeDetto::cerca(domanda, candidati);
    if (esito.tipo != SCNomeDetto::Esito::Tipo::trovato) return std::nullopt;
    for (const auto& dispositivo : dispositivi)
        if (dispositivo.servizio == esito.servizio) return dispositivo;
    return std::nullopt;
}

EsitoAzione AzioniAssistenti::elencoSchermi(const std::vector<DispositivoSchermo>& dispositivi,
                                            Anonimato& anonimato) const {
    if (dispositivi.empty()) return NonOra{dipendenze_.rifiutoSchermo()};
    std::string righe;
    for (const auto& dispositivo : dispositivi)
        righe += (righe.empty() ? "" : ", ") + citazione(dispositivo.nomeDistinto(dispositivi)) + " (" +
                 dispositivo.tipoCollegamento().nomeDaMostrare() + ")";
    return Elenco{L10n::format("connettore.azione.schermi.elenco", {righe}),
                  {{"devices", elencoDispositivi(dispositivi, anonimato)}}};
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaEstendi(const nlohmann::json& argomenti,
                                                               const std::string& cliente, Anonimato& anonimato) {
    if (dipendenze_.fattibile)
        if (const auto esito = dipendenze_.fattibile(Comando::estendi))
            return esitoDaComando(*esito, AzioneAI::estendi);
    const auto dispositivi = dispositiviSchermo();
    const auto nome = argomenti_azione::nomeDato(argomenti, "name");
    // Without a name nothing starts, a single device found included.
    if (!nome) return elencoSchermi(dispositivi, anonimato);
    if (dispositivi.empty()) return nonTrovato(ricercaSchermoDa(), NonOra{dipendenze_.rifiutoSchermo()});
    const auto scelto = trovaSchermo(*nome, dispositivi, anonimato);
    if (!scelto)
        return nonTrovato(ricercaSchermoDa(),
                          NonOra{Frase("connettore.azione.schermo.sconosciuto",
                                       {argomenti_azione::citati(nomiDistinti(dispositivi))})});
    const std::string distinto = scelto->nomeDistinto(dispositivi);
    return Piano{L10n::format("connettore.azione.estendi.titolo", {citazione(cliente), distinto}),
                 L10n::text("connettore.azione.estendi.testo"),
                 L10n::text("connettore.azione.estendi.si"),
                 scelto->servizio,
                 [scelto = *scelto, distinto, anonimato = &anonimato] {
                     return eseguiEstendi(scelto, distinto, *anonimato);
                 },
                 {}};
}

EsitoAzione AzioniAssistenti::eseguiEstendi(const DispositivoSchermo& dispositivo, const std::string& nomeDistinto,
                                            Anonimato& anonimato) {
    estendiSuSchermo(dispositivo);
    // The handshake and the other side's consent follow in the screen engine.
    return Fatto{L10n::format("connettore.azione.fatto.extend_screen.su", {nomeDistinto}),
                 {{"device", anonimato.nomeMac(nomeDistinto)}}};
}

AzioniAssistenti::Preparazione AzioniAssistenti::preparaSpecchio(const nlohmann::json& argomenti,
                                                                const std::string& titolo, Anonimato& anonimato) {
    if (specchioInPausa()) return NonOra{Frase("connettore.azione.mirror.monitor")};
    const auto dispositivi = dispositiviSpecchio();
    if (dispositivi.empty()) return NonOra{Frase("connettore.azione.mirror.nessuno")};
    if (mancaFotocamera()) return NonOra{Frase("connettore.azione.mirror.permesso")};
    const DispositivoUSB* scelto = nullptr;
    if (const auto nome = argomenti_azione::nomeDato(argomenti, "name")) {
        // The first that fits: no uniqueness test, no fuzzy search.
        for (const auto& dispositivo : dispositivi)
            if (nomeCorrisponde(*nome, dispositivo.nome, anonimato)) {
                scelto = &dispositivo;
                break;
            }
        if (!scelto) return NonOra{Frase("connettore.azione.mirror.sconosciuto", {nomiSpecchio(dispositivi)})};
    } else if (dispositivi.size() == 1) {
        scelto = &dispositivi.front();
    } else {
        return Elenco{L10n::format("connettore.azione.mirror.elenco", {nomiSpecchio(dispositivi)}),
                      {{"devices", elencoSpecchio(dispositivi, anonimato)}}};
    }
    if (specchiAttivi().contains(scelto->id))
        return GiaCosi{L10n::format("connettore.azione.gia.start_mirror", {scelto->nome})};
    if (const auto viaCavo = schermoIOSViaCavo(); viaCavo && dispositivi.size() == 1)
        return NonOra{Frase("connettore.azione.mirror.chiude.schermo", {*viaCavo})};
    return Piano{titolo,
                 L10n::format("connettore.azione.spiega.start_mirror", {scelto->nome}),
                 std::nullopt,
                 scelto->id,
                 [id = scelto->id, nome = scelto->nome, anonimato = &anonimato] {
                     return eseguiSpecchio(id, nome, *anonimato);
                 },
                 {}};
}

EsitoAzione AzioniAssistenti::eseguiSpecchio(const std::string& id, const std::string& nome, Anonimato& anonimato) {
    avviaSpecchio(id, nome);
    return Fatto{L10n::format("connettore.azione.fatto.start_mirror", {nome}), {{"device", anonimato.nomeMac(nome)}}};
}

} // namespace orvanto
