#include "foundation/network/MacDaComandare.hpp"

#include "foundation/network/CandidatiDaTXT.hpp"

#include <algorithm>

namespace orvanto {

std::string MacDaComandare::ip(const InterfaceInfo& info) const {
    return percorso ? percorso->ip : miglioreCandidato(info).ip;
}

TipoCollegamento MacDaComandare::strada(const InterfaceInfo& info) const {
    return percorso ? percorso->tipo : miglioreCandidato(info).tipo;
}

Candidato MacDaComandare::miglioreCandidato(const InterfaceInfo& info) const {
    return candidatoMigliore(candidati, info);
}

std::string MacDaComandare::descrizione(const InterfaceInfo& info) const {
    return nome + " — " + ip(info) + ":" + std::to_string(porta) + " via " + strada(info).nomeDaMostrare();
}

std::string MacDaComandare::nomeDaMostrare(const std::vector<MacDaComandare>& elenco) const {
    const auto omonimi =
        std::count_if(elenco.begin(), elenco.end(), [&](const MacDaComandare& altro) { return altro.nome == nome; });
    return omonimi > 1 ? servizio : nome;
}

} // namespace orvanto
