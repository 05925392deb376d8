#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// The kind of link to another device. Thunderbolt, Ethernet and other wires
// are preferred to Wi-Fi throughout.
class TipoCollegamento {
public:
    enum Case : std::uint8_t { thunderbolt, ethernet, altro, wifi, sconosciuto };

    constexpr TipoCollegamento(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "Thunderbolt", "Ethernet", "cavo", "Wi-Fi", "?": what logs show.
    std::string_view rawValue() const;
    // Exactly one of the five raw values.
    static std::optional<TipoCollegamento> fromRawValue(std::string_view rawValue);
    // What windows and log lines show; the raw value stays what is stored
    // and compared.
    std::string nomeDaMostrare() const;

    bool cablato() const { return value_ == thunderbolt || value_ == ethernet || value_ == altro; }

private:
    Case value_;
};

} // namespace orvanto

template <>
struct std::hash<orvanto::TipoCollegamento> {
    std::size_t operator()(orvanto::TipoCollegamento tipo) const noexcept {
        return std::hash<std::string_view>{}(tipo.rawValue());
    }
};
