#pragma once

#include "foundation/network/MisuraSchermo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanto {

// How large the interface of a phone's or tablet's extended screen appears:
// the panel's size times a factor, chosen on this machine for each device.
// A smaller factor gives fewer pixels, so everything appears larger.
class GrandezzaSchermo {
public:
    enum class Case : std::uint8_t { normale, grande, moltoGrande };
    using enum Case;

    constexpr GrandezzaSchermo(Case value) : value_(value) {}

    // Exactly a raw value; any other text is no size.
    static std::optional<GrandezzaSchermo> fromRawValue(std::string_view text);

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    // 1.0, 0.8, 0.67.
    double fattore() const;
    std::string etichetta() const;
    // The label, then " (+N%)" when this size shows the panel's content N
    // percent larger than the normal size, N at least 1.
    std::string etichettaConIngrandimento(double larghezzaPannello, double altezzaPannello) const;

    // All three when the peer offers exactly 3, else normal and large.
    static std::vector<GrandezzaSchermo> opzioni(std::optional<int> scelte);
    static void salva(GrandezzaSchermo grandezza, std::string_view dispositivo);
    static std::optional<GrandezzaSchermo> letta(std::string_view dispositivo);
    // The size to use for a device: its stored one when the peer offers it,
    // the last offered when not, and with nothing stored normal for a peer
    // offering 3, large otherwise.
    static GrandezzaSchermo salvata(std::optional<std::string_view> dispositivo, std::optional<int> scelte);

    friend constexpr bool operator==(GrandezzaSchermo, GrandezzaSchermo) = default;

private:
    Case value_;
};

// The size the virtual screen fits for a peer, and the size choice it came from.
struct MisuraPerDispositivo {
    std::optional<MisuraSchermo::Dimensione> misura;
    std::optional<GrandezzaSchermo> grandezza;
    bool operator==(const MisuraPerDispositivo&) const = default;
};

// A phone or tablet with a declared panel gets the panel scaled by its
// stored size choice, when both sides stay within the virtual display's
// bounds; every other peer gets the screen it declared, if any.
MisuraPerDispositivo misuraPerDispositivo(std::optional<std::pair<int, int>> schermoDichiarato,
                                          std::optional<std::pair<double, double>> pannello,
                                          std::optional<int> scelte, std::optional<std::string_view> tipo,
                                          std::optional<std::string_view> dispositivo);

} // namespace orvanto
