#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvanto {

// Why a control dial or handshake failed. Thrown by the handshake; its
// `descrizione()` becomes the notice or the closing reason.
class ErroreControllo : public std::exception {
  public:
    enum class Caso {
        socket,
        versioneDiversa,
        rifiutato,
        scaduto,
        nessunaRisposta,
        occupato,
        salutoStorto,
        firmaSbagliata,
        chiaveCambiata,
    };

    // `chiamata` names the system call (or is a ready message); `errore` is its errno.
    static ErroreControllo socket(std::string chiamata, int errore) {
        return ErroreControllo(Caso::socket, std::move(chiamata), errore);
    }
    static ErroreControllo versioneDiversa(std::uint8_t versioneAltrui) {
        return ErroreControllo(Caso::versioneDiversa, {}, versioneAltrui);
    }
    static ErroreControllo rifiutato() { return ErroreControllo(Caso::rifiutato); }
    static ErroreControllo scaduto() { return ErroreControllo(Caso::scaduto); }
    static ErroreControllo nessunaRisposta() { return ErroreControllo(Caso::nessunaRisposta); }
    // `attesa`: the seconds a listener holding this machine back asks it to wait; 0 when simply busy.
    static ErroreControllo occupato(std::uint32_t attesa = 0) {
        return ErroreControllo(Caso::occupato, {}, static_cast<int>(attesa));
    }
    static ErroreControllo salutoStorto() { return ErroreControllo(Caso::salutoStorto); }
    static ErroreControllo firmaSbagliata() { return ErroreControllo(Caso::firmaSbagliata); }
    // The peer answering a service this machine has paired with shows another identity key.
    static ErroreControllo chiaveCambiata() { return ErroreControllo(Caso::chiaveCambiata); }

    Caso caso() const { return caso_; }
    const std::string& chiamata() const { return chiamata_; }
    // The errno of `socket`, the peer's version of `versioneDiversa`, the
    // seconds to wait of `occupato`, else 0.
    int numero() const { return numero_; }

    // The localised text; the `socket` case is "<call>: <system text> (<errno>)".
    std::string descrizione() const;
    const char* what() const noexcept override;

    bool operator==(const ErroreControllo& altro) const {
        return caso_ == altro.caso_ && chiamata_ == altro.chiamata_ && numero_ == altro.numero_;
    }

  private:
    explicit ErroreControllo(Caso caso, std::string chiamata = {}, int numero = 0)
        : caso_(caso), chiamata_(std::move(chiamata)), numero_(numero) {}

    Caso caso_;
    std::string chiamata_;
    int numero_;
};

} // namespace orvanto
