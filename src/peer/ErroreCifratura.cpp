#include "peer/ErroreCifratura.hpp"

#include "foundation/L10n.hpp"

namespace orvanto {

std::string ErroreCifratura::descrizione() const {
    switch (caso_) {
    case Caso::ripetuto:
        return L10n::format("pcl.err.ripetuto", {std::to_string(contatore_)});
    case Caso::impegnoTradito:
        return L10n::text("pcl.err.impegno.tradito");
    case Caso::chiaveAltrui:
        return L10n::text("pcl.err.chiave.altrui");
    case Caso::sigilloRotto:
        return L10n::text("pcl.err.sigillo.rotto");
    case Caso::contatoreFinito:
        return L10n::text("pcl.err.contatore.finito");
    }
    return {};
}

const char* ErroreCifratura::what() const noexcept {
    switch (caso_) {
    case Caso::ripetuto:
        return "ripetuto";
    case Caso::impegnoTradito:
        return "impegnoTradito";
    case Caso::chiaveAltrui:
        return "chiaveAltrui";
    case Caso::sigilloRotto:
        return "sigilloRotto";
    case Caso::contatoreFinito:
        return "contatoreFinito";
    }
    return "ErroreCifratura";
}

} // namespace orvanto
