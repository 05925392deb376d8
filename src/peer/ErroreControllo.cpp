#include "peer/ErroreControllo.hpp"

#include "foundation/L10n.hpp"
#include "peer/Saluto.hpp"

#include <cstring>

namespace orvanto {

std::string ErroreControllo::descrizione() const {
    switch (caso_) {
    case Caso::socket: {
        char testo[128];
        return chiamata_ + ": " + ::strerror_r(numero_, testo, sizeof testo) + " (" +
               std::to_string(numero_) + ")";
    }
    case Caso::versioneDiversa:
        return L10n::format("pcl.err.versione.diversa",
                            {std::to_string(numero_), std::to_string(unsigned{Saluto::versione})});
    case Caso::rifiutato:
        return L10n::text("pcl.err.rifiutato");
    case Caso::scaduto:
        return L10n::text("pcl.err.scaduto");
    case Caso::nessunaRisposta:
        return L10n::format("pcl.err.nessuna.risposta", {std::to_string(Saluto::secondiPerDecidere)});
    case Caso::occupato:
        return L10n::text("pcl.err.occupato");
    case Caso::salutoStorto:
        return L10n::text("pcl.err.saluto.storto");
    case Caso::firmaSbagliata:
        return L10n::text("pcl.err.firma.sbagliata");
    case Caso::chiaveCambiata:
        return L10n::text("pcl.err.chiave.cambiata");
    }
    return {};
}

const char* ErroreControllo::what() const noexcept {
    switch (caso_) {
    case Caso::socket:
        return "socket";
    case Caso::versioneDiversa:
        return "versioneDiversa";
    case Caso::rifiutato:
        return "rifiutato";
    case Caso::scaduto:
        return "scaduto";
    case Caso::nessunaRisposta:
        return "nessunaRisposta";
    case Caso::occupato:
        return "occupato";
    case Caso::salutoStorto:
        return "salutoStorto";
    case Caso::firmaSbagliata:
        return "firmaSbagliata";
    case Caso::chiaveCambiata:
        return "chiaveCambiata";
    }
    return "ErroreControllo";
}

} // namespace orvanto
