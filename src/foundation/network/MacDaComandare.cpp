#include "foundation/network/MacDaComandare.hpp"

#include "foundation/network/InterfacceCavo.hpp"

#include <algorithm>

namespace orvanto {

std::string MacDaComandare::ip(const InterfaceInfo& info) const {
    return percorso ? percorso->ip : miglioreCandidato(info).ip;
}

TipoCollegamento MacDaComandare::strada(const InterfaceInfo& info) const {
    return percorso ? percorso->tipo : miglioreCandidato(info).tipo;
}

Candidato MacDaComandare::miglioreCandidato(const InterfaceInfo& info) const {
    for (TipoCollegamento tipo :
         {TipoCollegamento::thunderbolt, TipoCollegamento::ethernet, TipoCollegamento::wifi}) {
        const auto trovato = std::find_if(candidati.begin(), candidati.end(), [&](const Candidato& c) {
            return c.tipo == tipo ||
                   (tipo == TipoCollegamento::ethernet && c.tipo == TipoCollegamento::altro);
        });
        if (trovato != candidati.end() && InterfacceCavo::perStrada(tipo, info)) return {tipo, trovato->ip};
    }
    if (candidati.empty()) return {TipoCollegamento::sconosciuto, ""};
    return candidati.front();
}

} // namespace orvanto
