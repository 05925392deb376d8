#include "virtualdisplay/GrandezzaSchermo.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace orvanto {

namespace {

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

} // namespace orvanto
