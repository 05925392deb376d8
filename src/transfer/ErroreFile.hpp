#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvanto {

// Why an operation of the file protocol failed: thrown by the message wire,
// the chunk pipelines and the handshake; the transfer reports it as an
// ErroreCanale.
class ErroreFile : public std::exception {
  public:
    enum class Caso {
        versioneDiversa,
        socket,
        ricevuta,
        salutoStorto,
        impegnoTradito,
        firmaSbagliata,
        sigilloRotto,
        rifiutato,
        scaduta,
        annullatoDallAltro,
        occupato,
        nonAncora,
        connessioneChiusa,
        annullato,
    };

    static ErroreFile versioneDiversa(std::uint8_t versioneAltrui) {
        return ErroreFile(Caso::versioneDiversa, {}, versioneAltrui);
    }
    // `passo` is the handshake step whose write failed, `errore` its errno.
    static ErroreFile socket(std::string passo, std::int32_t errore) {
        return ErroreFile(Caso::socket, std::move(passo), errore);
    }
    static ErroreFile ricevuta(std::uint8_t codice) { return ErroreFile(Caso::ricevuta, {}, codice); }
    static ErroreFile salutoStorto() { return ErroreFile(Caso::salutoStorto); }
    static ErroreFile impegnoTradito() { return ErroreFile(Caso::impegnoTradito); }
    static ErroreFile firmaSbagliata() { return ErroreFile(Caso::firmaSbagliata); }
    static ErroreFile sigilloRotto() { return ErroreFile(Caso::sigilloRotto); }
    static ErroreFile rifiutato() { return ErroreFile(Caso::rifiutato); }
    static ErroreFile scaduta() { return ErroreFile(Caso::scaduta); }
    static ErroreFile annullatoDallAltro() { return ErroreFile(Caso::annullatoDallAltro); }
    static ErroreFile occupato() { return ErroreFile(Caso::occupato); }
    static ErroreFile nonAncora() { return ErroreFile(Caso::nonAncora); }
    static ErroreFile connessioneChiusa() { return ErroreFile(Caso::connessioneChiusa); }
    static ErroreFile annullato() { return ErroreFile(Caso::annullato); }

    Caso caso() const { return caso_; }
    // The step of `socket`, else empty.
    const std::string& passo() const { return passo_; }
    // The errno of `socket`, the peer's version or code of `versioneDiversa`
    // and `ricevuta`, else 0.
    std::int32_t numero() const { return numero_; }

    const char* what() const noexcept override;

    bool operator==(const ErroreFile& altro) const {
        return caso_ == altro.caso_ && passo_ == altro.passo_ && numero_ == altro.numero_;
    }

  private:
    explicit ErroreFile(Caso caso, std::string passo = {}, std::int32_t numero = 0)
        : caso_(caso), passo_(std::move(passo)), numero_(numero) {}

    Caso caso_;
    std::string passo_;
    std::int32_t numero_;
};

} // namespace orvanto
