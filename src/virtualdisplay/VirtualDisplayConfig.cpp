#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include "foundation/L10n.hpp"
#include "platform/defaults/Defaults.hpp"

#include <cmath>
#include <variant>

namespace orvanto {
namespace {

using Preset = VirtualDisplayConfig::Preset;

constexpr std::string_view chiavePreset = "virtualDisplay.presetRaw";
constexpr std::string_view chiaveLarghezza = "virtualDisplay.customWidth";
constexpr std::string_view chiaveAltezza = "virtualDisplay.customHeight";
constexpr std::string_view chiaveFrequenza = "virtualDisplay.customRefreshRate";
constexpr std::string_view chiaveHiDPI = "virtualDisplay.hiDPI";
constexpr std::string_view chiaveDensita = "virtualDisplay.guiDensity";
constexpr std::string_view chiaveAdatta = "virtualDisplay.adattaAllAltroMac";
constexpr std::string_view chiaveFotogrammi = "virtualDisplay.fotogrammi";

// In case order. The inch sign is one ASCII double quote ending the name.
constexpr std::array<std::string_view, 10> nomiPreset{
    "6K Pro Display XDR", "5K iMac",          "4.5K iMac 24\"", "4K iMac 21.5\"", "MacBook Pro 16\"",
    "MacBook Pro 14\"",   "MacBook Air 15\"", "MacBook 13\"",   "Full HD",        "Personalizzato",
};
// Ten widths, then ten heights, in case order.
constexpr std::array<std::int64_t, 20> misure{
    6016, 5120, 4480, 4096, 3456, 3024, 2880, 2560, 1920, 2560,
    3384, 2880, 2520, 2304, 2234, 1964, 1864, 1600, 1080, 1440,
};
constexpr std::array<std::string_view, 10> chiaviSottotitolo{
    "virtualdisplay.preset.sixK.subtitle",
    "virtualdisplay.preset.fiveK.subtitle",
    "virtualdisplay.preset.fourPointFiveK.subtitle",
    "virtualdisplay.preset.fourK.subtitle",
    "virtualdisplay.preset.macBookPro16.subtitle",
    "virtualdisplay.preset.macBookPro14.subtitle",
    "virtualdisplay.preset.macBookAir15.subtitle",
    "virtualdisplay.preset.macBook13.subtitle",
    "virtualdisplay.preset.fhd.subtitle",
    "virtualdisplay.preset.custom.subtitle",
};

// What the popup shows: the stored name, except for the 5K one, which
// names a Mac model and shows its size instead.
std::string_view etichetta(Preset preset) {
    return preset == Preset::fiveK ? "5K (5120×2880)" : preset.rawValue();
}

std::size_t indice(Preset preset) {
    return static_cast<std::size_t>(preset.value());
}

Defaults& impostazioni() {
    return Defaults::standard();
}

// What the device's key holds, else what the global key holds; `dalDispositivo`
// says which answered. A device value of the wrong type does not fall back.
struct Letto {
    std::optional<DefaultsValue> valore;
    bool dalDispositivo = false;
};

Letto leggi(std::string_view base, std::optional<std::string_view> dispositivo) {
    if (dispositivo) {
        if (auto valore = impostazioni().object(VirtualDisplayConfig::chiave(base, dispositivo)))
            return {std::move(valore), true};
    }
    return {impostazioni().object(base), false};
}

// Stored values are taken only with their own type, never converted from text.
std::optional<std::int64_t> intero(const std::optional<DefaultsValue>& valore) {
    if (valore)
        if (const auto* numero = std::get_if<std::int64_t>(&*valore)) return *numero;
    return std::nullopt;
}

std::optional<double> reale(const std::optional<DefaultsValue>& valore) {
    if (valore) {
        if (const auto* numero = std::get_if<double>(&*valore)) return *numero;
        if (const auto* numero = std::get_if<std::int64_t>(&*valore)) return static_cast<double>(*numero);
    }
    return std::nullopt;
}

std::optional<bool> booleano(const std::optional<DefaultsValue>& valore) {
    if (valore)
        if (const auto* flag = std::get_if<bool>(&*valore)) return *flag;
    return std::nullopt;
}

const std::string* testo(const std::optional<DefaultsValue>& valore) {
    return valore ? std::get_if<std::string>(&*valore) : nullptr;
}

} // namespace

const std::array<Preset, 10>& Preset::allCases() {
    static constexpr std::array<Preset, 10> tutti{
        sixK, fiveK, fourPointFiveK, fourK, macBookPro16, macBookPro14, macBookAir15, macBook13, fhd, custom,
    };
    return tutti;
}

std::optional<Preset> Preset::fromRawValue(std::string_view text) {
    for (Preset preset : allCases())
        if (preset.rawValue() == text) return preset;
    return std::nullopt;
}

std::string_view Preset::rawValue() const {
    return nomiPreset[indice(*this)];
}

VirtualDisplayMode Preset::mode() const {
    return {misure[indice(*this)], misure[nomiPreset.size() + indice(*this)], 60.0};
}

std::string Preset::displayName() const {
    if (value_ == custom) return L10n::text("virtualdisplay.preset.custom.name");
    return std::string(etichetta(*this));
}

std::string Preset::menuTitle() const {
    // Custom has no fixed size, and the 5K name already gives its own.
    if (value_ == custom || value_ == fiveK) return displayName();
    const VirtualDisplayMode misura = mode();
    return displayName() + " · " + std::to_string(misura.width) + " × " + std::to_string(misura.height);
}

std::string Preset::subtitle() const {
    return L10n::text(chiaviSottotitolo[indice(*this)]);
}

std::vector<VirtualDisplayConfig::OpzioneDensita> VirtualDisplayConfig::densityOptions() {
    return {
        {2.0, L10n::text("virtualdisplay.gui_density.option.standard")},
        {1.75, L10n::text("virtualdisplay.gui_density.option.more_space")},
        {1.5, L10n::text("virtualdisplay.gui_density.option.spacious")},
        {1.25, L10n::text("virtualdisplay.gui_density.option.maximum")},
    };
}

const std::set<std::string, std::less<>>& VirtualDisplayConfig::dispositiviIOS() {
    static const std::set<std::string, std::less<>> tipi{"iphone", "ipad"};
    return tipi;
}

std::string VirtualDisplayConfig::chiave(std::string_view base, std::optional<std::string_view> dispositivo) {
    std::string risultato(base);
    if (dispositivo) risultato += "." + Defaults::percentEncoded(*dispositivo);
    return risultato;
}

VirtualDisplayConfig VirtualDisplayConfig::load(std::optional<std::string_view> dispositivo) {
    VirtualDisplayConfig config;
    const Letto preset = leggi(chiavePreset, dispositivo);
    const std::string* nome = testo(preset.valore);
    config.preset =
        Preset::fromRawValue(nome ? *nome : Preset(Preset::fiveK).rawValue()).value_or(Preset::fiveK);
    if (config.preset == Preset::custom) {
        const VirtualDisplayMode iniziale = config.preset.mode();
        config.mode = {intero(leggi(chiaveLarghezza, dispositivo).valore).value_or(iniziale.width),
                       intero(leggi(chiaveAltezza, dispositivo).valore).value_or(iniziale.height),
                       reale(leggi(chiaveFrequenza, dispositivo).valore).value_or(iniziale.refreshRate)};
    } else {
        config.mode = config.preset.mode();
    }
    config.guiDensity = reale(leggi(chiaveDensita, dispositivo).valore).value_or(2.0);
    // Fitting and the frame rate belong to each device: no fall-back to the global value.
    config.adattaAllAltroMac =
        booleano(impostazioni().object(chiave(chiaveAdatta, dispositivo))).value_or(true);
    const auto fotogrammi = intero(impostazioni().object(chiave(chiaveFotogrammi, dispositivo)));
    config.fotogrammi = fotogrammi == 30 ? 30 : 60;
    // The switch the user saved, from where the preset came; the preset's own
    // default when there is none.
    const auto hiDPI = booleano(
        impostazioni().object(chiave(chiaveHiDPI, preset.dalDispositivo ? dispositivo : std::nullopt)));
    config.hiDPI = hiDPI.value_or(config.preset.hiDPIPredefinito());
    return config;
}

void VirtualDisplayConfig::save(std::optional<std::string_view> dispositivo) const {
    Defaults& store = impostazioni();
    store.set(chiave(chiaveAdatta, dispositivo), adattaAllAltroMac);
    store.set(chiave(chiavePreset, dispositivo), std::string(preset.rawValue()));
    if (preset == Preset::custom) {
        store.set(chiave(chiaveLarghezza, dispositivo), mode.width);
        store.set(chiave(chiaveAltezza, dispositivo), mode.height);
        store.set(chiave(chiaveFrequenza, dispositivo), mode.refreshRate);
    }
    store.set(chiave(chiaveHiDPI, dispositivo), hiDPI);
    store.set(chiave(chiaveDensita, dispositivo), guiDensity);
    store.set(chiave(chiaveFotogrammi, dispositivo), fotogrammi);
}

void VirtualDisplayConfig::saveGuiDensity(double value, std::optional<std::string_view> dispositivo) {
    impostazioni().set(chiave(chiaveDensita, dispositivo), value);
}

void VirtualDisplayConfig::saveFotogrammi(std::int64_t value, std::optional<std::string_view> dispositivo) {
    impostazioni().set(chiave(chiaveFotogrammi, dispositivo), value);
}

VirtualDisplayConfig::Validazione VirtualDisplayConfig::validate() const {
    if (mode.width < minWidth || mode.width > maxWidth)
        return {false, L10n::format("virtualdisplay.validation.width_out_of_range",
                                    {std::to_string(minWidth), std::to_string(maxWidth)})};
    if (mode.height < minHeight || mode.height > maxHeight)
        return {false, L10n::format("virtualdisplay.validation.height_out_of_range",
                                    {std::to_string(minHeight), std::to_string(maxHeight)})};
    // Written so that a rate that is not a number fails too.
    if (!(mode.refreshRate >= minRefreshRate && mode.refreshRate <= maxRefreshRate))
        return {false, L10n::format("virtualdisplay.validation.refresh_out_of_range",
                                    {std::to_string(std::lround(minRefreshRate)),
                                     std::to_string(std::lround(maxRefreshRate))})};
    if (mode.width % 2 != 0 || mode.height % 2 != 0)
        return {false, L10n::text("virtualdisplay.validation.must_be_even")};
    return {};
}

VirtualDisplayConfig VirtualDisplayConfig::conDimensioni(std::int64_t width, std::int64_t height,
                                                         std::optional<bool> hiDPIScelto) const {
    VirtualDisplayConfig risultato = *this;
    for (Preset candidato : Preset::allCases()) {
        const VirtualDisplayMode misura = candidato.mode();
        if (candidato == Preset::custom || misura.width != width || misura.height != height) continue;
        risultato.preset = candidato;
        risultato.mode = {width, height, 60.0};
        risultato.hiDPI = hiDPIScelto.value_or(candidato.hiDPIPredefinito());
        return risultato;
    }
    risultato.preset = Preset::custom;
    risultato.mode = {width, height, mode.refreshRate};
    risultato.hiDPI = hiDPIScelto.value_or(hiDPI);
    return risultato;
}

VirtualDisplayConfig VirtualDisplayConfig::adattataAlDispositivo(std::optional<std::string_view> kind) const {
    if (kind && dispositiviIOS().contains(*kind)) return perIOS();
    return *this;
}

VirtualDisplayConfig VirtualDisplayConfig::perIOS() const {
    VirtualDisplayConfig risultato = *this;
    risultato.guiDensity = 2.0;
    risultato.adattaAllAltroMac = true;
    return risultato;
}

RasterDensita::Raster VirtualDisplayConfig::rasterPerDensita(double densita) const {
    return RasterDensita::raster(mode.width, mode.height, hiDPI ? 2.0 / densita : 1.0);
}

} // namespace orvanto
