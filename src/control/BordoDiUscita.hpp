#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvanto {

// The side of this machine's desk through which the pointer leaves for the
// other machine, which lies on that side.
class BordoDiUscita {
public:
    enum Case : std::uint8_t { destro, sinistro };

    constexpr BordoDiUscita(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // "destro" or "sinistro": the stored form.
    std::string_view rawValue() const;
    // Exactly one of the two raw values.
    static std::optional<BordoDiUscita> fromRawValue(std::string_view rawValue);
    // The side in the user's words.
    std::string descrizione() const;

private:
    Case value_;
};

} // namespace orvanto

template <>
struct std::hash<orvanto::BordoDiUscita> {
    std::size_t operator()(orvanto::BordoDiUscita bordo) const noexcept {
        return std::hash<std::string_view>{}(bordo.rawValue());
    }
};
