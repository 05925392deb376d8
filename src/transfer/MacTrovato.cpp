#include "transfer/MacTrovato.hpp"

namespace orvanto {

std::optional<std::string> MacTrovato::ip() const {
    if (!percorso) return std::nullopt;
    return percorso->ip;
}

std::optional<std::string> MacTrovato::sorgente() const {
    if (!percorso) return std::nullopt;
    return percorso->sorgente;
}

TipoCollegamento MacTrovato::tipo() const {
    if (!percorso) return TipoCollegamento::sconosciuto;
    return percorso->tipo;
}

} // namespace orvanto
