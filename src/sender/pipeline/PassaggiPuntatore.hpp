#pragma once

#include "sender/pipeline/CambioDiSchermo.hpp"

#include <cstdint>
#include <optional>

namespace orvanto {

// Notices when the pointer moves onto or off the followed displays.
struct PassaggiPuntatore {
    // Whether the pointer was followed at the previous sample; none before the first.
    std::optional<bool> sulVirtualePrima;
    std::uint32_t schermoPrima = 0;
    Punto puntoPrima;

    // A crossing when `seguito` differs from the previous sample's.
    std::optional<CambioDiSchermo> aggiorna(bool seguito, std::uint32_t schermo, Punto punto);
};

} // namespace orvanto
