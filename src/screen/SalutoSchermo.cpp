#include "screen/SalutoSchermo.hpp"

namespace orvanto::SalutoSchermo {

std::optional<Motivo> motivoDa(std::uint16_t numero) {
    if (numero > static_cast<std::uint16_t>(Motivo::occupato)) return std::nullopt;
    return static_cast<Motivo>(numero);
}

std::optional<Segnale> segnaleDa(std::uint16_t codice) {
    const bool noto = codice == static_cast<std::uint16_t>(Segnale::ferma) ||
                      (codice >= static_cast<std::uint16_t>(Segnale::attendiCifre) &&
                       codice <= static_cast<std::uint16_t>(Segnale::nonAspettarmi));
    if (!noto) return std::nullopt;
    return static_cast<Segnale>(codice);
}

std::uint32_t codiceStrada(TipoCollegamento tipo) {
    switch (tipo) {
    case TipoCollegamento::thunderbolt:
        return 1;
    case TipoCollegamento::ethernet:
        return 2;
    case TipoCollegamento::wifi:
        return 3;
    case TipoCollegamento::altro:
        return 4;
    case TipoCollegamento::sconosciuto:
        return 0;
    }
    return 0;
}

std::optional<TipoCollegamento> stradaDaCodice(std::uint32_t codice) {
    switch (codice) {
    case 1:
        return TipoCollegamento::thunderbolt;
    case 2:
        return TipoCollegamento::ethernet;
    case 3:
        return TipoCollegamento::wifi;
    case 4:
        return TipoCollegamento::altro;
    default:
        return std::nullopt;
    }
}

} // namespace orvanto::SalutoSchermo
