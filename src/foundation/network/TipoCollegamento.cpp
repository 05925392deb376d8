#include "foundation/network/TipoCollegamento.hpp"

#include "foundation/L10n.hpp"
#include "foundation/network/NomiCollegamento.hpp"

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

std::string TipoCollegamento::nomeDaMostrare() const {
    switch (value_) {
    case thunderbolt:
        return NomiCollegamento::thunderbolt();
    case ethernet:
        return NomiCollegamento::ethernet();
    case altro:
        return L10n::text("pc.tipo.cavo");
    case wifi:
        return NomiCollegamento::wifi();
    case sconosciuto:
        break;
    }
    return L10n::text("pc.tipo.sconosciuto");
}

} // namespace orvanto
