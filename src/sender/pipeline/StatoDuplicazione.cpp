#include "sender/pipeline/StatoDuplicazione.hpp"

namespace orvanto {

std::optional<StatoDuplicazione::Cambio> StatoDuplicazione::aggiorna(const SeguitoCursore& seguito,
                                                                     std::uint32_t schermo) {
    const auto primaSotto = sotto;
    if (std::holds_alternative<SeguitoCursore::Duplicato>(seguito.caso)) {
        sotto = schermo;
        giaDetto.reset();
        if (!primaSotto) return Comincia{schermo};
        return std::nullopt;
    }
    sotto.reset();
    if (std::holds_alternative<SeguitoCursore::NonRiconosciuto>(seguito.caso)) {
        const auto primaDetto = giaDetto;
        giaDetto = GruppoDetto{schermo, seguito};
        if (primaSotto) return Smette{*primaSotto};
        if (primaDetto == giaDetto) return std::nullopt;
        return NonRiconosciuto{schermo};
    }
    giaDetto.reset();
    if (primaSotto) return Smette{*primaSotto};
    return std::nullopt;
}

std::optional<StatoDuplicazione::Cambio> StatoDuplicazione::ferma() {
    giaDetto.reset();
    if (!sotto) return std::nullopt;
    Smette fine{*sotto};
    sotto.reset();
    return fine;
}

} // namespace orvanto
