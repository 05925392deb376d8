#include "virtualdisplay/GrandezzaSchermo.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <string_view>
#include <variant>

namespace orvanto {

namespace {

constexpr std::size_t maxPanelBytes = 64;

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The number must not follow the user's locale: a peer writes "1920.5"
// whatever language either machine speaks.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The whole piece as one C-locale number, with no leading white space. Any
// byte outside ASCII stops the conversion, so text that is not UTF-8 is
// refused here as well.
std::optional<double> wholeNumber(std::string_view piece) {
    if (piece.empty() || isCSpace(piece.front())) return std::nullopt;
    const std::string text(piece);
    char* end = nullptr;
    const double number = strtod_l(text.c_str(), &end, cLocale());
    if (end != text.c_str() + text.size()) return std::nullopt;
    return number;
}

bool panelSide(double side, std::int64_t largest) {
    return std::isfinite(side) && side > 1.0 && side <= static_cast<double>(largest);
}

constexpr std::string_view chiaveGrandezza = "virtualDisplay.grandezza";
constexpr std::string_view prefissoEtichetta = "sc.dispositivo.ios.grandezza.";
constexpr std::array<std::string_view, 3> nomiGrandezza{"normale", "grande", "moltoGrande"};
constexpr std::array<double, 3> fattori{1.0, 0.8, 0.67};

} // namespace

std::optional<GrandezzaSchermo> GrandezzaSchermo::fromRawValue(std::string_view text) {
    for (GrandezzaSchermo grandezza : {normale, grande, moltoGrande})
        if (grandezza.rawValue() == text) return grandezza;
    return std::nullopt;
}

std::string_view GrandezzaSchermo::rawValue() const { return nomiGrandezza[static_cast<std::size_t>(value_)]; }

double GrandezzaSchermo::fattore() const { return fattori[static_cast<std::size_t>(value_)]; }

std::string GrandezzaSchermo::etichetta() const {
    const std::string chiave = std::string(prefissoEtichetta) + std::string(rawValue());
    return L10n::text(chiave);
}

std::string GrandezzaSchermo::etichettaConIngrandimento(double larghezzaPannello, double altezzaPannello) const {
    const int percento = MisuraSchermo::ingrandimento(larghezzaPannello, altezzaPannello, fattore());
    if (percento < 1) return etichetta();
    return etichetta() + " (+" + std::to_string(percento) + "%)";
}

std::vector<GrandezzaSchermo> GrandezzaSchermo::opzioni(std::optional<int> scelte) {
    if (scelte == 3) return {normale, grande, moltoGrande};
    return {normale, grande};
}

void GrandezzaSchermo::salva(GrandezzaSchermo grandezza, std::string_view dispositivo) {
    Defaults::standard().set(VirtualDisplayConfig::chiave(chiaveGrandezza, dispositivo),
                             std::string(grandezza.rawValue()));
}

std::optional<GrandezzaSchermo> GrandezzaSchermo::letta(std::string_view dispositivo) {
    const auto valore = Defaults::standard().object(VirtualDisplayConfig::chiave(chiaveGrandezza, dispositivo));
    const auto* testo = valore ? std::get_if<std::string>(&*valore) : nullptr;
    return testo ? fromRawValue(*testo) : std::nullopt;
}

GrandezzaSchermo GrandezzaSchermo::salvata(std::optional<std::string_view> dispositivo, std::optional<int> scelte) {
    const std::vector<GrandezzaSchermo> ammesse = opzioni(scelte);
    const std::optional<GrandezzaSchermo> memorizzata = dispositivo ? letta(*dispositivo) : std::nullopt;
    if (!memorizzata) return scelte == 3 ? normale : grande;
    if (std::find(ammesse.begin(), ammesse.end(), *memorizzata) != ammesse.end()) return *memorizzata;
    return ammesse.back();
}

MisuraPerDispositivo misuraPerDispositivo(std::optional<std::pair<int, int>> schermoDichiarato,
                                          std::optional<std::pair<double, double>> pannello,
                                          std::optional<int> scelte, std::optional<std::string_view> tipo,
                                          std::optional<std::string_view> dispositivo) {
    if (tipo && VirtualDisplayConfig::dispositiviIOS().contains(*tipo) && pannello) {
        const GrandezzaSchermo grandezza = GrandezzaSchermo::salvata(dispositivo, scelte);
        const MisuraSchermo::Dimensione misura =
            MisuraSchermo::pixel(pannello->first, pannello->second, grandezza.fattore());
        if (misura.larghezza <= VirtualDisplayConfig::maxWidth && misura.altezza <= VirtualDisplayConfig::maxHeight)
            return {misura, grandezza};
    }
    if (!schermoDichiarato) return {};
    return {MisuraSchermo::Dimensione{schermoDichiarato->first, schermoDichiarato->second}, std::nullopt};
}

std::optional<std::pair<double, double>> schermoDaTXT(std::optional<std::span<const std::uint8_t>> value) {
    if (!value || value->size() > maxPanelBytes) return std::nullopt;
    const std::string_view text = asText(*value);
    const auto cut = text.find('x');
    if (cut == std::string_view::npos || text.find('x', cut + 1) != std::string_view::npos) return std::nullopt;
    const auto width = wholeNumber(text.substr(0, cut));
    const auto height = wholeNumber(text.substr(cut + 1));
    if (!width || !height) return std::nullopt;
    if (!panelSide(*width, VirtualDisplayConfig::maxWidth) || !panelSide(*height, VirtualDisplayConfig::maxHeight))
        return std::nullopt;
    return std::pair{*width, *height};
}

std::optional<int> scalaDaTXT(std::optional<std::span<const std::uint8_t>> value) {
    if (!value) return std::nullopt;
    std::string_view text = asText(*value);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Leading zeros are allowed; any value too large to hold is no choice count.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (negative || (magnitude != 2 && magnitude != 3)) return std::nullopt;
    return static_cast<int>(magnitude);
}

} // namespace orvanto
