#include "foundation/network/TipoCollegamento.hpp"

#include <array>
#include <utility>

namespace orvanto {

namespace {

constexpr std::array<std::pair<TipoCollegamento::Case, std::string_view>, 5> rawValues{{
    {TipoCollegamento::thunderbolt, "Thunderbolt"},
    {TipoCollegamento::ethernet, "Ethernet"},
    {TipoCollegamento::altro, "cavo"},
    {TipoCollegamento::wifi, "Wi-Fi"},
    {TipoCollegamento::sconosciuto, "?"},
}};

} // namespace

std::string_view TipoCollegamento::rawValue() const {
    return rawValues[value_].second;
}

std::optional<TipoCollegamento> TipoCollegamento::fromRawValue(std::string_view rawValue) {
    for (const auto& [value, raw] : rawValues)
        if (raw == rawValue)
            return TipoCollegamento(value);
    return std::nullopt;
}

} // namespace orvanto
