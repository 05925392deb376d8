#include "control/BordoDiUscita.hpp"

#include "foundation/L10n.hpp"

namespace orvanto {

std::string_view BordoDiUscita::rawValue() const { return value_ == destro ? "destro" : "sinistro"; }

std::optional<BordoDiUscita> BordoDiUscita::fromRawValue(std::string_view rawValue) {
    if (rawValue == "destro") return BordoDiUscita(destro);
    if (rawValue == "sinistro") return BordoDiUscita(sinistro);
    return std::nullopt;
}

std::string BordoDiUscita::descrizione() const {
    return L10n::text(value_ == destro ? "pc.pass.edge.right" : "pc.pass.edge.left");
}

} // namespace orvanto
