#pragma once

#include "foundation/L10n.hpp"

#include <cstdint>
#include <exception>
#include <string>

namespace orvanto {

// Why a received item could not be written where it belongs; its only text is
// the one the user reads.
class ErroreScrittura : public std::exception {
  public:
    enum class Caso { fuoriDallaCartella, spazioInsufficiente, sistema, nomeInaccettabile, improntaDiversa };

    static ErroreScrittura fuoriDallaCartella(std::string percorso) {
        return ErroreScrittura(Caso::fuoriDallaCartella, std::move(percorso));
    }
    static ErroreScrittura spazioInsufficiente(std::int64_t serve, std::int64_t liberi) {
        return ErroreScrittura(Caso::spazioInsufficiente, {}, serve, liberi);
    }
    static ErroreScrittura sistema(std::string messaggio) {
        return ErroreScrittura(Caso::sistema, std::move(messaggio));
    }
    static ErroreScrittura nomeInaccettabile() { return ErroreScrittura(Caso::nomeInaccettabile); }
    static ErroreScrittura improntaDiversa() { return ErroreScrittura(Caso::improntaDiversa); }

    Caso caso() const { return caso_; }
    // The path of `fuoriDallaCartella`, the message of `sistema`, else empty.
    const std::string& testo() const { return testo_; }
    std::int64_t serve() const { return serve_; }
    std::int64_t liberi() const { return liberi_; }

    // The text in the process's language, or in that of `lingua`.
    std::string errorDescription() const;
    std::string descrizione(const L10n::Tables& lingua) const;
    const char* what() const noexcept override;

  private:
    explicit ErroreScrittura(Caso caso, std::string testo = {}, std::int64_t serve = 0,
                             std::int64_t liberi = 0)
        : caso_(caso), testo_(std::move(testo)), serve_(serve), liberi_(liberi) {}

    template <class Lingua> std::string descritto(const Lingua& lingua) const;

    Caso caso_;
    std::string testo_;
    std::int64_t serve_;
    std::int64_t liberi_;
};

} // namespace orvanto
