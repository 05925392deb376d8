#include "connector/AzioniAssistenti.hpp"

#include "connector/Anonimato.hpp"
#include "foundation/L10n.hpp"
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

std::string AzioniAssistenti::Riquadro::descrizione() const {
    if (!acceso) return L10n::text("connettore.riquadro.spento");
    // Each size and corner has its key, by raw value.
    const auto testo = [](std::string_view famiglia, int valore) {
        return L10n::text(std::string(famiglia) + std::to_string(valore));
    };
    const std::string grandezza = testo("connettore.riquadro.misura.", valoreGrezzo(misura));
    if (modo == ModoWidget::sempre) return L10n::format("connettore.riquadro.sempre", {grandezza});
    return L10n::format("connettore.riquadro.angolo",
                        {testo("connettore.riquadro.angolo.", valoreGrezzo(angolo)), grandezza});
}

nlohmann::json AzioniAssistenti::Riquadro::dati() const {
    return {{"on", acceso},
            {"mode", paroleModo[valoreGrezzo(modo)]},
            {"corner", paroleAngolo[valoreGrezzo(angolo)]},
            {"size", paroleMisura[valoreGrezzo(misura)]}};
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
