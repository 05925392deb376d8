#include "screen/ErroreSchermo.hpp"

#include "foundation/L10n.hpp"
#include "screen/SalutoSchermo.hpp"

#include <cstring>

namespace orvanto {

std::string ErroreSchermo::descrizione() const {
    switch (caso_) {
    case Caso::socket: {
        char testo[128];
        return chiamata_ + ": " + ::strerror_r(numero_, testo, sizeof testo) + " (" +
               std::to_string(numero_) + ")";
    }
    case Caso::versioneDiversa:
        return L10n::format("sc.err.versione",
                            {std::to_string(numero_), std::to_string(unsigned{SalutoSchermo::versione})});
    case Caso::rifiutato:
        return L10n::text("sc.err.rifiutato");
    case Caso::scaduta:
        return L10n::format("sc.err.scaduta", {std::to_string(SalutoSchermo::secondiPerDecidere)});
    case Caso::annullatoDallAltro:
        return L10n::text("sc.err.annullato");
    case Caso::occupato:
        return L10n::text("sc.err.occupato");
    case Caso::nessunaRisposta:
        return L10n::text("sc.err.nessuna.risposta");
    case Caso::salutoStorto:
        return L10n::text("sc.err.saluto.storto");
    case Caso::firmaSbagliata:
        return L10n::text("sc.err.firma");
    case Caso::chiaveCambiata:
        return L10n::text("sc.err.chiave.cambiata");
    case Caso::nonAbbinato:
        return L10n::text("sc.err.non.abbinato");
    }
    return {};
}

const char* ErroreSchermo::what() const noexcept {
    switch (caso_) {
    case Caso::socket:
        return "socket";
    case Caso::versioneDiversa:
        return "versioneDiversa";
    case Caso::rifiutato:
        return "rifiutato";
    case Caso::scaduta:
        return "scaduta";
    case Caso::annullatoDallAltro:
        return "annullatoDallAltro";
    case Caso::occupato:
        return "occupato";
    case Caso::nessunaRisposta:
        return "nessunaRisposta";
    case Caso::salutoStorto:
        return "salutoStorto";
    case Caso::firmaSbagliata:
        return "firmaSbagliata";
    case Caso::chiaveCambiata:
        return "chiaveCambiata";
    case Caso::nonAbbinato:
        return "nonAbbinato";
    }
    return "ErroreSchermo";
}

std::string descrizione(const ErroreSalutoSchermo& errore) {
    return std::visit([](const auto& e) { return e.descrizione(); }, errore);
}

} // namespace orvanto
