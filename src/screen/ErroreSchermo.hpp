#pragma once

#include "peer/ErroreCifratura.hpp"

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

namespace orvanto {

// Why a screen request's dial or handshake failed. Thrown by the handshake;
// its `descrizione()` is what the user reads.
class ErroreSchermo : public std::exception {
  public:
    enum class Caso {
        socket,
        versioneDiversa,
        rifiutato,
        scaduta,
        annullatoDallAltro,
        occupato,
        nessunaRisposta,
        salutoStorto,
        firmaSbagliata,
        chiaveCambiata,
        nonAbbinato,
    };

    // `chiamata` names what failed; `errore` is its errno.
    static ErroreSchermo socket(std::string chiamata, int errore) {
        return ErroreSchermo(Caso::socket, std::move(chiamata), errore);
    }
    static ErroreSchermo versioneDiversa(std::uint8_t versioneAltrui) {
        return ErroreSchermo(Caso::versioneDiversa, {}, versioneAltrui);
    }
    static ErroreSchermo rifiutato() { return ErroreSchermo(Caso::rifiutato); }
    static ErroreSchermo scaduta() { return ErroreSchermo(Caso::scaduta); }
    static ErroreSchermo annullatoDallAltro() { return ErroreSchermo(Caso::annullatoDallAltro); }
    // `attesa`: the seconds a screen holding this machine back asks it to wait; 0 when simply busy.
    static ErroreSchermo occupato(std::uint32_t attesa = 0) {
        return ErroreSchermo(Caso::occupato, {}, static_cast<int>(attesa));
    }
    static ErroreSchermo nessunaRisposta() { return ErroreSchermo(Caso::nessunaRisposta); }
    static ErroreSchermo salutoStorto() { return ErroreSchermo(Caso::salutoStorto); }
    static ErroreSchermo firmaSbagliata() { return ErroreSchermo(Caso::firmaSbagliata); }
    // The screen pinned under the dialled id answers with another identity key.
    static ErroreSchermo chiaveCambiata() { return ErroreSchermo(Caso::chiaveCambiata); }
    // A screen never paired with says it remembers this computer as allowed.
    static ErroreSchermo nonAbbinato() { return ErroreSchermo(Caso::nonAbbinato); }

    Caso caso() const { return caso_; }
    const std::string& chiamata() const { return chiamata_; }
    // The errno of `socket`, the peer's version of `versioneDiversa`, the
    // seconds to wait of `occupato`, else 0.
    int numero() const { return numero_; }

    // The localised text; `socket` is "<what>: <system text> (<errno>)".
    std::string descrizione() const;
    const char* what() const noexcept override;

    bool operator==(const ErroreSchermo& altro) const {
        return caso_ == altro.caso_ && chiamata_ == altro.chiamata_ && numero_ == altro.numero_;
    }

  private:
    explicit ErroreSchermo(Caso caso, std::string chiamata = {}, int numero = 0)
        : caso_(caso), chiamata_(std::move(chiamata)), numero_(numero) {}

    Caso caso_;
    std::string chiamata_;
    int numero_;
};

// Why a screen dial ended without a channel.
using ErroreSalutoSchermo = std::variant<ErroreSchermo, ErroreCifratura>;
std::string descrizione(const ErroreSalutoSchermo& errore);

} // namespace orvanto
