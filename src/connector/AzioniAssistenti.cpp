#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "screen/MotoreSchermo.hpp"

namespace orvanto {

std::function<std::vector<DispositivoSchermo>()> dispositiviSchermo = [] {
    return MotoreSchermo::condiviso().trovati();
};

std::function<std::vector<DispositivoUSB>()> dispositiviSpecchio = [] { return MotoreSpecchio::condiviso().collegati; };

std::function<std::set<std::string>()> specchiAttivi = [] {
    std::set<std::string> id;
    for (const auto& dispositivo : MotoreSpecchio::condiviso().inCorso) id.insert(dispositivo.id);
    return id;
};

AzioniAssistenti& AzioniAssistenti::condiviso() {
    static AzioniAssistenti azioni;
    return azioni;
}

void AzioniAssistenti::esegui(const std::string&, const nlohmann::json&, const std::string&, Anonimato&,
                              Completamento completamento) {
    completamento({"actions not available yet", nlohmann::json::object(), true});
}

nlohmann::json AzioniAssistenti::elencoDispositivi(const std::vector<DispositivoSchermo>& dispositivi,
                                                   Anonimato& anonimato) {
    auto elenco = nlohmann::json::array();
    for (const auto& dispositivo : dispositivi)
        elenco.push_back({{"name", anonimato.nomeMac(dispositivo.nomeDistinto(dispositivi))},
                          {"connection", dispositivo.tipoCollegamento().nomeDaMostrare()},
                          {"device", dispositivo.dispositivo}});
    return elenco;
}

nlohmann::json AzioniAssistenti::elencoSpecchio(const std::vector<DispositivoUSB>& dispositivi,
                                                Anonimato& anonimato) {
    auto elenco = nlohmann::json::array();
    if (dispositivi.empty()) return elenco;
    const auto attivi = specchiAttivi();
    for (const auto& dispositivo : dispositivi)
        elenco.push_back({{"name", anonimato.nomeMac(dispositivo.nome)},
                          {"kind", dispositivo.famiglia()},
                          {"mirroring", attivi.contains(dispositivo.id)}});
    return elenco;
}

} // namespace orvanto
