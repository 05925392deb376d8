#include "control/vista/SorgenteVista.hpp"

namespace orvanto {

std::string SorgenteVista::Errore::descrizione() const {
    if (const auto* s = std::get_if<SchermoNonTrovato>(&caso))
        return "schermo " + std::to_string(s->schermo) + " non trovato";
    if (const auto* e = std::get_if<Elenco>(&caso)) return "elenco degli schermi: " + e->testo;
    return std::get<Avvio>(caso).testo;
}

} // namespace orvanto
