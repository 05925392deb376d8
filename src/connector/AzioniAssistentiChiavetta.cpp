#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "connector/ArgomentiAzione.hpp"
#include "edition/Chiavette.hpp"
#include "edition/TindroExporter.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/session/BusConnection.hpp"
#include "transfer/TestoByte.hpp"

#include <cerrno>
#include <stop_token>

namespace orvanto {
namespace {

using namespace esito_azione;

} // namespace

AzioniAssistenti::Preparazione AzioniAssistenti::preparaChiavetta(const nlohmann::json& argomenti,
                                                                 const std::string& titolo, Anonimato& anonimato) {
    const auto pacchetto = TindroExporter::trovaPacchetto();
    if (!pacchetto) return NonOra{Frase("connettore.azione.tn.manca")};
    const auto chiavette = TindroExporter::elencaChiavette();
    if (chiavette.empty()) return NonOra{Frase("connettore.azione.tn.nessuna")};
    std::vector<std::string> nomi, alias;
    for (const auto& chiavetta : chiavette) {
        nomi.push_back(chiavetta.nome);
        alias.push_back(anonimato.nomeChiavetta(chiavetta.nome));
    }
    const std::string elenco = argomenti_azione::citati(nomi);
    const std::string cercato = pulisciNome(argomenti_azione::stringa(argomenti, "drive").value_or(""));
    const TindroExporter::Chiavetta* scelta = nullptr;
    if (!cercato.empty()) {
        for (std::size_t i = 0; i < chiavette.size() && !scelta; ++i)
            if (pulisciNome(nomi[i]) == cercato || pulisciNome(alias[i]) == cercato) scelta = &chiavette[i];
        if (!scelta) return NonOra{Frase("connettore.azione.tn.sconosciuta", {elenco})};
    } else if (chiavette.size() == 1) {
        scelta = &chiavette.front();
    } else {
        auto drives = nlohmann::json::array();
        for (const auto& nome : alias) drives.push_back({{"name", nome}});
        return Elenco{L10n::format("connettore.azione.tn.elenco", {elenco}), {{"drives", std::move(drives)}}};
    }
    // A stick that tells no free space may still hold it.
    const std::int64_t dimensione = TindroExporter::dimensione(*pacchetto);
    if (scelta->spazioLibero > 0 && dimensione >= scelta->spazioLibero)
        return NonOra{Frase("connettore.azione.tn.spazio", {scelta->nome, testoByte(dimensione)})};
    const bool espelli = argomenti.is_object() && argomenti.contains("eject") && argomenti.at("eject").is_boolean() &&
                         argomenti.at("eject").get<bool>();
    Piano piano{titolo,
                L10n::format(espelli ? "connettore.azione.spiega.prepare_tindro.espelli"
                                     : "connettore.azione.spiega.prepare_tindro",
                             {scelta->nome}),
                std::nullopt,
                scelta->url.string(),
                {},
                {}};
    piano.faiAsincrono = [this, pacchetto = *pacchetto, punto = scelta->url, nome = scelta->nome, espelli,
                          anonimato = &anonimato](std::function<void(EsitoAzione)> fine) {
        copiaSuChiavetta(pacchetto, punto, nome, espelli, *anonimato, std::move(fine));
    };
    return piano;
}

void AzioniAssistenti::copiaSuChiavetta(const std::filesystem::path& pacchetto, const std::filesystem::path& punto,
                                        const std::string& nome, bool espelli, Anonimato& anonimato,
                                        std::function<void(EsitoAzione)> fine) const {
    // Aliases are the main thread's: the answer is made there.
    const auto esito = [nome, anonimato = &anonimato](const std::optional<ErroreCopia>& errore,
                                                               bool espulsa) -> EsitoAzione {
        if (errore) return NonOra{Frase("connettore.azione.tn.errore", {errore->descrizione})};
        return Fatto{L10n::format(espulsa ? "connettore.azione.fatto.prepare_tindro.espulsa"
                                          : "connettore.azione.fatto.prepare_tindro",
                                  {nome}),
                     {{"drive", anonimato->nomeChiavetta(nome)},
                      {"ejected", espulsa},
                      {"app", TindroExporter::nomeCartella}}};
    };
    MainQueue& principale = MainQueue::shared();
    // Seconds or minutes of writing: never on the main queue.
    const bool partito = GlobalQueue::async(
        "orvanto.connettore.chiavetta",
        [&principale, pacchetto, punto, nome, espelli, esito, fine, scrittura = dipendenze_.scritturaChiavetta] {
            std::stop_source fermo;
            std::optional<ErroreCopia> errore;
            {
                // The process ending stops the copy at the next file.
                GlobalQueue::Interruption interruzione([&fermo] { fermo.request_stop(); });
                errore = TindroExporter::copiaSu(pacchetto, {punto, nome, 0}, fermo.get_token(),
                                                 scrittura ? Scrittura(scrittura) : Scrittura());
            }
            // Ejected only when both the unmount and the power-off went through.
            const bool espulsa =
                !errore && espelli && !Chiavette(BusConnection::open(BusConnection::Kind::system)).espelli(punto);
            principale.async([esito, fine, errore, espulsa] { fine(esito(errore, espulsa)); });
        });
    if (!partito) fine(esito(erroreCopia(ECANCELED, punto), false));
}

} // namespace orvanto
