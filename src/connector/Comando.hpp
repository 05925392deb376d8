#pragma once

#include <cstdint>
#include <string_view>

namespace orvanto {

// A command from outside the application (a link, an assistant).
class Comando {
  public:
    enum Case : std::uint8_t { diventaMonitor, estendi, ferma };

    constexpr Comando(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // The command's word in links: "diventa-monitor", "estendi", "ferma".
    std::string_view rawValue() const;

  private:
    Case value_;
};

} // namespace orvanto
