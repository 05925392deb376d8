#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace orvanto {

// Why sealing, opening or a key agreement of a link failed. Thrown: every
// such failure ends the link, whose owner catches it and closes with
// `descrizione()` as the reason.
class ErroreCifratura : public std::exception {
  public:
    enum class Caso { ripetuto, impegnoTradito, chiaveAltrui, sigilloRotto, contatoreFinito };

    static ErroreCifratura ripetuto(std::uint64_t contatore) {
        return ErroreCifratura(Caso::ripetuto, contatore);
    }
    static ErroreCifratura impegnoTradito() { return ErroreCifratura(Caso::impegnoTradito); }
    static ErroreCifratura chiaveAltrui() { return ErroreCifratura(Caso::chiaveAltrui); }
    static ErroreCifratura sigilloRotto() { return ErroreCifratura(Caso::sigilloRotto); }
    static ErroreCifratura contatoreFinito() { return ErroreCifratura(Caso::contatoreFinito); }

    Caso caso() const { return caso_; }
    // The counter of a replayed frame (ripetuto only).
    std::uint64_t contatore() const { return contatore_; }
    // The localised text of the case.
    std::string descrizione() const;
    const char* what() const noexcept override;

    bool operator==(const ErroreCifratura& altro) const {
        return caso_ == altro.caso_ && contatore_ == altro.contatore_;
    }

  private:
    explicit ErroreCifratura(Caso caso, std::uint64_t contatore = 0) : caso_(caso), contatore_(contatore) {}

    Caso caso_;
    std::uint64_t contatore_;
};

} // namespace orvanto
