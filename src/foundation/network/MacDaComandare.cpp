#include "foundation/network/MacDaComandare.hpp"

#include "foundation/network/CandidatiDaTXT.hpp"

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

} // namespace orvanto
