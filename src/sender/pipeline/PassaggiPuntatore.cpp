#include "sender/pipeline/PassaggiPuntatore.hpp"

namespace orvanto {

std::optional<CambioDiSchermo> PassaggiPuntatore::aggiorna(bool seguito, std::uint32_t schermo, Punto punto) {
    std::optional<CambioDiSchermo> cambio;
    if (sulVirtualePrima && *sulVirtualePrima != seguito)
        cambio = CambioDiSchermo{seguito, schermoPrima, schermo, puntoPrima, punto};
    sulVirtualePrima = seguito;
    schermoPrima = schermo;
    puntoPrima = punto;
    return cambio;
}

} // namespace orvanto
