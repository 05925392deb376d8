#pragma once

#include "foundation/L10n.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace orvanto {

// The error a transfer reports to the engine, with the text the user reads.
class ErroreCanale : public std::exception {
  public:
    enum class Caso {
        versioneDiversa,
        dimensioneAssurda,
        socket,
        fileNonLeggibile,
        dallAltraParte,
        rifiutatoDallAltro,
        annullato,
        magiaSbagliata,
        connessioneChiusa,
        nonAncora,
        scaduta,
        occupato,
        identitaNonDimostrata,
        chiaveCambiata,
        nonAbbinato,
    };

    static ErroreCanale versioneDiversa(std::uint8_t versioneAltrui) {
        return ErroreCanale(Caso::versioneDiversa, {}, versioneAltrui);
    }
    static ErroreCanale dimensioneAssurda(std::uint64_t dimensione) {
        return ErroreCanale(Caso::dimensioneAssurda, {}, dimensione);
    }
    // `cosa` names the call that failed, `errore` its errno.
    static ErroreCanale socket(std::string cosa, std::int32_t errore) {
        return ErroreCanale(Caso::socket, std::move(cosa), 0, errore);
    }
    static ErroreCanale fileNonLeggibile(std::string percorso) {
        return ErroreCanale(Caso::fileNonLeggibile, std::move(percorso));
    }
    // The receipt code the receiver answered with.
    static ErroreCanale dallAltraParte(std::uint8_t codice) {
        return ErroreCanale(Caso::dallAltraParte, {}, codice);
    }
    static ErroreCanale rifiutatoDallAltro() { return ErroreCanale(Caso::rifiutatoDallAltro); }
    static ErroreCanale annullato() { return ErroreCanale(Caso::annullato); }
    static ErroreCanale magiaSbagliata() { return ErroreCanale(Caso::magiaSbagliata); }
    static ErroreCanale connessioneChiusa() { return ErroreCanale(Caso::connessioneChiusa); }
    static ErroreCanale nonAncora() { return ErroreCanale(Caso::nonAncora); }
    static ErroreCanale scaduta() { return ErroreCanale(Caso::scaduta); }
    static ErroreCanale occupato() { return ErroreCanale(Caso::occupato); }
    static ErroreCanale identitaNonDimostrata() { return ErroreCanale(Caso::identitaNonDimostrata); }
    // Another key answers under a service name that one is pinned under.
    static ErroreCanale chiaveCambiata() { return ErroreCanale(Caso::chiaveCambiata); }
    // A key never pinned said yes without showing its code.
    static ErroreCanale nonAbbinato() { return ErroreCanale(Caso::nonAbbinato); }

    // An ErroreFile translated; any other error as it came.
    static std::exception_ptr da(std::exception_ptr errore);

    Caso caso() const { return caso_; }
    // The call of `socket`, the path of `fileNonLeggibile`, else empty.
    const std::string& testo() const { return testo_; }
    // The peer's version, the announced size or the receipt code; else 0.
    std::uint64_t numero() const { return numero_; }
    // The errno of `socket`, else 0.
    std::int32_t errore() const { return errore_; }

    // The key of the user text and its arguments, outside text cleaned for display.
    std::string_view chiave() const;
    L10n::Arguments argomenti() const;
    std::string errorDescription() const;
    const char* what() const noexcept override;

    bool operator==(const ErroreCanale& altro) const {
        return caso_ == altro.caso_ && testo_ == altro.testo_ && numero_ == altro.numero_ &&
               errore_ == altro.errore_;
    }

  private:
    explicit ErroreCanale(Caso caso, std::string testo = {}, std::uint64_t numero = 0,
                          std::int32_t errore = 0)
        : caso_(caso), testo_(std::move(testo)), numero_(numero), errore_(errore) {}

    Caso caso_;
    std::string testo_;
    std::uint64_t numero_;
    std::int32_t errore_;
};

} // namespace orvanto
