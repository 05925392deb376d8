#include "sender/pipeline/CambioDiSchermo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanto {

std::optional<double> CambioDiSchermo::distanzaDalBordo(Punto punto, const Cornice& prima, const Cornice& ora,
                                                        double tolleranza) {
    std::optional<double> migliore;
    auto prova = [&](bool tocca, bool verticale, double bordo, double inizio, double fine) {
        if (!tocca || !(inizio < fine)) return;
        const double lungo = verticale ? punto.y : punto.x;
        const double attraverso = verticale ? punto.x : punto.y;
        const double distanza = std::hypot(attraverso - bordo, std::clamp(lungo, inizio, fine) - lungo);
        if (!migliore || distanza < *migliore) migliore = distanza;
    };
    const double primaDestra = prima.x + prima.width, primaSotto = prima.y + prima.height;
    const double oraDestra = ora.x + ora.width, oraSotto = ora.y + ora.height;
    const double altoComune = std::max(prima.y, ora.y), bassoComune = std::min(primaSotto, oraSotto);
    const double sinistraComune = std::max(prima.x, ora.x), destraComune = std::min(primaDestra, oraDestra);
    prova(std::abs(primaDestra - ora.x) <= tolleranza, true, primaDestra, altoComune, bassoComune);
    prova(std::abs(prima.x - oraDestra) <= tolleranza, true, prima.x, altoComune, bassoComune);
    // In X11 coordinates the edge at the smaller y is the top one.
    prova(std::abs(prima.y - oraSotto) <= tolleranza, false, prima.y, sinistraComune, destraComune);
    prova(std::abs(primaSotto - ora.y) <= tolleranza, false, primaSotto, sinistraComune, destraComune);
    return migliore;
}

std::string CambioDiSchermo::durata(double secondi) {
    const long tutti = std::max(0L, std::lround(secondi));
    if (tutti <= 119) return std::to_string(tutti) + " s";
    if (tutti <= 7199) return std::to_string(tutti / 60) + " min";
    return std::to_string(tutti / 3600) + " h " + std::to_string(tutti % 3600 / 60) + " min";
}

std::string CambioDiSchermo::riga(std::uint32_t virtuale, std::optional<double> distanza,
                                  std::optional<double> secondiDallaRiconfigurazione, double secondiDallAvvio,
                                  std::int64_t saltate) const {
    auto testoVirtuale = [&](std::uint32_t schermo) {
        std::string t = "schermo virtuale " + std::to_string(virtuale);
        if (schermo != virtuale)
            t += " (in duplicazione: sotto il puntatore lo schermo " + std::to_string(schermo) + ")";
        return t;
    };
    std::string riga = "🖱 puntatore: ";
    if (!distanza || *distanza > sogliaSalto) riga += "⚠️ SALTO ";
    if (versoIlVirtuale)
        riga += "dallo schermo " + std::to_string(da) + " allo " + testoVirtuale(a);
    else
        riga += "dallo " + testoVirtuale(da) + " allo schermo " + std::to_string(a);
    riga += " · ultimo punto ";
    riga += versoIlVirtuale ? "sullo schermo di prima" : "sul virtuale";
    riga += " " + ultimoPunto.testo() + " ";
    riga += distanza ? "a " + std::to_string(std::lround(*distanza)) + " pt dal bordo comune"
                     : "nessun bordo comune fra i due schermi";
    riga +=
        " · primo punto " + primoPunto.testo() + " · passo " +
        std::to_string(std::lround(std::hypot(primoPunto.x - ultimoPunto.x, primoPunto.y - ultimoPunto.y))) +
        " pt · ";
    if (secondiDallaRiconfigurazione)
        riga += "ultima riconfigurazione degli schermi " + durata(*secondiDallaRiconfigurazione) + " fa";
    else
        riga += "nessuna riconfigurazione degli schermi da quando il cursore è partito (" +
                durata(secondiDallAvvio) + " fa)";
    if (saltate > 0)
        riga += " · (" + std::to_string(saltate) + " passaggi non scritti dall'ultima riga scritta)";
    return riga;
}

} // namespace orvanto
