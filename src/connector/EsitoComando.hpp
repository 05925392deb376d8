#pragma once

#include "foundation/Frase.hpp"

#include <cstdint>
#include <optional>

namespace orvanto {

// How a command from outside ended, as its source is told.
class EsitoComando {
  public:
    enum class Caso : std::uint8_t { nonOra, fatto, giaCosi, annullato, elenco };

    // Not possible now, for that reason.
    static EsitoComando nonOra(Frase motivo) { return EsitoComando(Caso::nonOra, std::move(motivo)); }
    static EsitoComando fatto() { return EsitoComando(Caso::fatto); }
    static EsitoComando giaCosi() { return EsitoComando(Caso::giaCosi); }
    static EsitoComando annullato() { return EsitoComando(Caso::annullato); }
    // The device list was shown for the user to choose.
    static EsitoComando elenco() { return EsitoComando(Caso::elenco); }

    Caso caso() const { return caso_; }
    // Set for nonOra only.
    const std::optional<Frase>& motivo() const { return motivo_; }

    bool operator==(const EsitoComando&) const = default;

  private:
    explicit EsitoComando(Caso caso, std::optional<Frase> motivo = std::nullopt)
        : caso_(caso), motivo_(std::move(motivo)) {}

    Caso caso_;
    std::optional<Frase> motivo_;
};

} // namespace orvanto
