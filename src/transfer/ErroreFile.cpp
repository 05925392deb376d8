#include "transfer/ErroreFile.hpp"

namespace orvanto {

const char* ErroreFile::what() const noexcept {
    switch (caso_) {
    case Caso::versioneDiversa:
        return "versioneDiversa";
    case Caso::socket:
        return "socket";
    case Caso::ricevuta:
        return "ricevuta";
    case Caso::salutoStorto:
        return "salutoStorto";
    case Caso::impegnoTradito:
        return "impegnoTradito";
    case Caso::firmaSbagliata:
        return "firmaSbagliata";
    case Caso::sigilloRotto:
        return "sigilloRotto";
    case Caso::rifiutato:
        return "rifiutato";
    case Caso::scaduta:
        return "scaduta";
    case Caso::annullatoDallAltro:
        return "annullatoDallAltro";
    case Caso::occupato:
        return "occupato";
    case Caso::nonAncora:
        return "nonAncora";
    case Caso::connessioneChiusa:
        return "connessioneChiusa";
    case Caso::annullato:
        return "annullato";
    }
    return "ErroreFile";
}

} // namespace orvanto
