#pragma once

#include "foundation/Frase.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanto {

// A command from outside the application (a link, an assistant).
class Comando {
  public:
    enum Case : std::uint8_t { diventaMonitor, estendi, ferma };

    constexpr Comando(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static constexpr std::array<Case, 3> allCases{diventaMonitor, estendi, ferma};
    // The words that also name each command in links.
    static constexpr std::array<std::pair<std::string_view, Case>, 3> alias{
        {{"become-monitor", diventaMonitor}, {"extend", estendi}, {"stop", ferma}}};
    // What the user is offered; the retired command never.
    static constexpr std::array<Case, 2> elenco{estendi, ferma};

    // The command's word in links: "diventa-monitor", "estendi", "ferma".
    std::string_view rawValue() const;
    // The raw value, else the English alias; none for any other word.
    static std::optional<Comando> daParola(std::string_view parola);

    // Only extending asks, and only its consent can be remembered.
    bool chiedeConsenso() const { return value_ == estendi; }
    // "connettore.comando." and the raw value.
    Frase frase() const;
    std::string titolo() const;
    // "orvanto://" and the raw value.
    std::string indirizzo() const;

  private:
    Case value_;
};

} // namespace orvanto
