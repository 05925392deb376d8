#include "control/vista/RegolaBandaVista.hpp"

#include "control/vista/RegoleInvioVista.hpp"

#include <algorithm>
#include <cmath>

namespace orvanto {

RegolaBandaVista RegolaBandaVista::crea(int voluta, int massima) {
    RegolaBandaVista r;
    r.tetto = std::max(massima, RegoleInvioVista::bandaMinima);
    r.banda = std::min(std::max(voluta, RegoleInvioVista::bandaMinima), r.tetto);
    return r;
}

std::optional<int> RegolaBandaVista::aggiorna(float perdita, double adesso) {
    const auto cambia = [this](long nuova) -> std::optional<int> {
        if (nuova == banda) return std::nullopt;
        banda = int(nuova);
        return banda;
    };
    if (perdita >= 2.0f) {
        senzaPerditaDa.reset();
        if (adesso - ultimoCalo < 2.0) return std::nullopt;
        ultimoCalo = adesso;
        return cambia(std::max<long>(std::lround(banda * 0.7), RegoleInvioVista::bandaMinima));
    }
    if (perdita > 0.0f) {
        senzaPerditaDa.reset();
        return std::nullopt;
    }
    if (!senzaPerditaDa) {
        senzaPerditaDa = adesso;
        return std::nullopt;
    }
    if (adesso - *senzaPerditaDa < 10.0 || adesso - ultimoCalo < 10.0) return std::nullopt;
    senzaPerditaDa = adesso;
    return cambia(std::min<long>(tetto, std::lround(banda * 1.15)));
}

} // namespace orvanto
