#include "screen/VistaComandiSchermo.hpp"

#include "foundation/L10n.hpp"

#include <algorithm>

namespace orvanto {

VistaComandiSchermo VistaComandiSchermo::di(const MotoreSchermo& motore, bool lockdown) {
    using Caso = StatoSchermo::Caso;
    VistaComandiSchermo v;
    const bool inSessione = motore.inSessione();
    const bool puoEstendere = motore.puoEstendere();
    const Caso caso = motore.stato().caso;
    v.interruttoreAcceso = motore.acceso();
    v.interruttoreAttivo = !inSessione;
    v.automatico = motore.automatico();
    v.lucchetto = lockdown;
    v.wifiAttivo = !lockdown;
    v.wifiSpuntato = !lockdown && motore.wifiAmmesso();
    const bool ciSono = caso == Caso::inAscolto && !motore.trovati().empty();
    v.elencoAttivo = ciSono;
    v.estendiAttivo = ciSono && puoEstendere;
    if (!puoEstendere) v.suggerimentoEstendi = L10n::text("sc.riga.solo.schermo");
    v.titoloFerma = L10n::text(caso == Caso::inCorso ? "common.button.cancel" : "sc.riga.ferma");
    v.fermaAttivo = caso == Caso::inCorso || caso == Caso::inUso;
    return v;
}

std::size_t VistaComandiSchermo::selezione(const std::vector<DispositivoSchermo>& trovati,
                                           const std::optional<std::string>& ricordato,
                                           const std::optional<std::string>& servizioInUso) {
    for (const auto& cercato : {ricordato, servizioInUso}) {
        if (!cercato) continue;
        const auto it = std::find_if(trovati.begin(), trovati.end(),
                                     [&](const DispositivoSchermo& d) { return d.servizio == *cercato; });
        if (it != trovati.end()) return static_cast<std::size_t>(it - trovati.begin());
    }
    return 0;
}

} // namespace orvanto
