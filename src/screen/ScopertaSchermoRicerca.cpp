// The browsing half: other screens found, read from their records, and
// handed on only once a route check reached their listener.
#include "screen/ScopertaSchermo.hpp"

#include "foundation/Testo.hpp"
#include "foundation/network/CandidatiDaTXT.hpp"
#include "platform/log/Log.hpp"

namespace orvanto {
namespace {

constexpr std::string_view tagRicerca = "Orvanto";

} // namespace

RicercaServizi<DispositivoSchermo>::Regole ScopertaSchermo::regoleRicerca() {
    return {
        .tipo = std::string(tipoServizio),
        .nomeCorsa = "Orvanto.corsaSchermo",
        .leggi = [this](const std::string& nome, const BigliettoTXT::Mappa& mappa,
                        int porta) { return leggi(nome, mappa, porta); },
        .stessaForma = [](const DispositivoSchermo& prima,
                          const DispositivoSchermo& ora) { return prima.stessaForma(ora); },
        .rinnova =
            [](DispositivoSchermo& visto, const DispositivoSchermo& nuovo) {
                visto.pannello = nuovo.pannello;
                visto.scelteGrandezza = nuovo.scelteGrandezza;
            },
        .dimenticato = [this](const std::string& nome) { indirizziScartatiDetti_.erase(nome); },
        .inPausa = [this](const std::string& nome) { return inPausa && inPausa(nome); },
        .interfacceAmmesse =
            [this] { return interfacceAmmesse ? interfacceAmmesse() : std::vector<InterfacciaCavo>{}; },
        .suTrovato =
            [this](const DispositivoSchermo& schermo) {
                if (suTrovato)
                    suTrovato(schermo);
            },
        .suPerso =
            [this](const std::string& nome) {
                if (suPerso)
                    suPerso(nome);
            },
        .registra = [](const std::string& riga) { Log::line(tagRicerca, riga); },
        .suFuoriUso =
            [this](const std::optional<ServiceDirectory::Failure>& perche) {
                if (suRicercaFerma)
                    suRicercaFerma(perche);
            },
        .rigaRicercaFallita = "Ricerca degli schermi non riuscita: ",
        .rigaTroppi = "Troppi schermi annunciati: ignoro quelli oltre " + std::to_string(serviziMassimi),
        .rigaTroppeAttese = {},
        .scartiDettiPerRicerca = true,
        .rileggeInPausa = true,
        .fermaRisponde = true,
    };
}

std::optional<DispositivoSchermo> ScopertaSchermo::leggi(const std::string& nome, const BigliettoTXT::Mappa& mappa,
                                                         int porta) {
    if (Percorsi::eMio(mappa))
        return std::nullopt;
    auto letti = candidatiDaTXT(mappa);
    if (!letti.scartati.empty() && indirizziScartatiDetti_.insert(nome).second) {
        std::string elenco;
        for (const auto& ip : letti.scartati)
            elenco += (elenco.empty() ? "" : ", ") + Testo::senzaControlli(ip);
        Log::line(tagRicerca, "Indirizzi fuori dalla rete locale ignorati per " + Testo::senzaControlli(nome) + ": " + elenco);
    }
    if (letti.candidati.empty())
        return std::nullopt;
    return DispositivoSchermo::dalRecord(mappa, nome, porta, std::move(letti.candidati));
}

void ScopertaSchermo::cerca() { ricerca_.cerca(); }
void ScopertaSchermo::fermaRicerca() { ricerca_.ferma(); }

void ScopertaSchermo::ricomincia() {
    ricerca_.ferma();
    ricerca_.cerca();
}

void ScopertaSchermo::riapriRicerca() { ricerca_.riapri(); }
void ScopertaSchermo::verificaTutti() { ricerca_.verificaTutti(); }

void ScopertaSchermo::verificaOra(const std::string& servizio, bool risolviPrima, Completamento completamento) {
    ricerca_.verificaOra(servizio, risolviPrima, std::move(completamento));
}

void ScopertaSchermo::rileggiTutti() { ricerca_.rileggiTutti(); }
void ScopertaSchermo::avviaSerieCavo() { ricerca_.avviaSerieCavo(); }

std::vector<DispositivoSchermo> ScopertaSchermo::dispositivi() const {
    std::vector<DispositivoSchermo> conStrada;
    for (const auto& [_, schermo] : ricerca_.visti())
        if (schermo.percorso)
            conStrada.push_back(schermo);
    return conStrada;
}

} // namespace orvanto
