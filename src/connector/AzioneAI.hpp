#pragma once

#include "foundation/Frase.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// What an assistant may ask the application to do, by the name of the tool
// that asks for it.
class AzioneAI {
  public:
    enum Case : std::uint8_t {
        diventaMonitor,
        estendi,
        ferma,
        trasferimentoAcceso,
        trasferimentoSpento,
        controlloAcceso,
        controlloSpento,
        riprendi,
        stacca,
        manda,
        comanda,
        duplica,
        fermaDuplica,
        preparaChiavetta,
        cartellaArrivo,
        mostraCartella,
        riquadro,
        bordo,
        apriGuida,
        logAcceso,
        logSpento,
        mailAssistenza,
    };

    constexpr AzioneAI(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<AzioneAI, 22>& allCases();
    // All but the retired diventaMonitor, in declaration order: what the
    // user's permissions list.
    static const std::array<AzioneAI, 21>& visibili();

    // The tool's name, "become_monitor" ... "prepare_support_email".
    std::string_view rawValue() const;
    // Exact names only.
    static std::optional<AzioneAI> daNome(std::string_view nome);

    bool maiChiede() const;
    // Sending files and controlling another computer: asked every time.
    bool chiedeOgniVolta() const { return value_ == manda || value_ == comanda; }
    // "connettore.azione." and the tool's name.
    Frase frase() const;
    std::string titolo() const;

  private:
    Case value_;
};

} // namespace orvanto
