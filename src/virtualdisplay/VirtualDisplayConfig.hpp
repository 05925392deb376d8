#pragma once

#include "foundation/network/PannelloDaTXT.hpp"
#include "virtualdisplay/RasterDensita.hpp"
#include "virtualdisplay/VirtualDisplayMode.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

// What virtual screen the sender creates: its size, HiDPI, how dense its
// interface is drawn, whether it fits itself to the other device, and the
// frame rate of its stream. Stored in the standard defaults, globally or per
// device.
struct VirtualDisplayConfig {
    // A size that copies a real screen, or a custom one.
    class Preset {
      public:
        enum class Case : std::uint8_t {
            sixK,
            fiveK,
            fourPointFiveK,
            fourK,
            macBookPro16,
            macBookPro14,
            macBookAir15,
            macBook13,
            fhd,
            custom,
        };
        using enum Case;

        constexpr Preset(Case value) : value_(value) {}

        // Every preset in case order: the order of the settings popup and of
        // the match by size.
        static const std::array<Preset, 10>& allCases();
        // Exactly a stored raw value; any other text is no preset.
        static std::optional<Preset> fromRawValue(std::string_view text);

        constexpr Case value() const { return value_; }
        // Stored, and shown as the name of every preset but custom and 5K.
        std::string_view rawValue() const;
        // The preset's size at 60 Hz; custom starts at 2560 × 1440.
        VirtualDisplayMode mode() const;
        // On for every preset but Full HD.
        bool hiDPIPredefinito() const { return value_ != fhd; }
        std::string displayName() const;
        // "MacBook Pro 14\" · 3024 × 1964"; custom and "5K (5120×2880)"
        // show their name alone.
        std::string menuTitle() const;
        std::string subtitle() const;

        friend constexpr bool operator==(Preset, Preset) = default;

      private:
        Case value_;
    };

    struct OpzioneDensita {
        double densita;
        std::string etichetta;
    };

    struct Validazione {
        bool valid = true;
        std::optional<std::string> message;
    };

    Preset preset = Preset::fiveK;
    VirtualDisplayMode mode{5120, 2880, 60.0};
    bool hiDPI = true;
    // 2.0 is the standard density; lower values give more room.
    double guiDensity = 2.0;
    bool adattaAllAltroMac = true;
    // 60 or 30.
    std::int64_t fotogrammi = 60;

    bool operator==(const VirtualDisplayConfig&) const = default;

    // 5K iMac, HiDPI, density 2.0, fitting on, 60 frames per second.
    static VirtualDisplayConfig defaultConfig() { return {}; }

    // Standard, more space, spacious, maximum: 2.0, 1.75, 1.5, 1.25, with
    // their labels in the current language.
    static std::vector<OpzioneDensita> densityOptions();
    static constexpr std::array<std::int64_t, 2> fotogrammiOptions{60, 30};
    static constexpr std::array<double, 7> refreshRateOptions{24, 30, 50, 60, 75, 90, 120};

    static constexpr std::int64_t minWidth = 640;
    // Largest side of a custom mode, in pixels; also the bound on sizes a peer declares.
    static constexpr std::int64_t maxWidth = larghezzaMassimaDichiarata;
    static constexpr std::int64_t minHeight = 480;
    static constexpr std::int64_t maxHeight = altezzaMassimaDichiarata;
    static constexpr double minRefreshRate = 24.0;
    static constexpr double maxRefreshRate = 120.0;

    // The device kinds of a phone or tablet peer, matched exactly.
    static const std::set<std::string, std::less<>>& dispositiviIOS();

    // The settings key of a base key for a device: the base alone without a
    // device, else the base, ".", and the device key percent-encoded, so that
    // no device's text reaches another key. Every per-device key of the
    // virtual display is made here.
    static std::string chiave(std::string_view base, std::optional<std::string_view> dispositivo);

    // The stored configuration of a device (the global one without a device
    // key). Never fails: whatever is missing or of another type takes its
    // default.
    static VirtualDisplayConfig load(std::optional<std::string_view> dispositivo = std::nullopt);
    // Writes every field; a fixed preset leaves earlier custom values alone.
    void save(std::optional<std::string_view> dispositivo = std::nullopt) const;
    static void saveGuiDensity(double value, std::optional<std::string_view> dispositivo = std::nullopt);
    static void saveFotogrammi(std::int64_t value,
                               std::optional<std::string_view> dispositivo = std::nullopt);

    // The mode against the custom-size bounds, with the first failure's message.
    Validazione validate() const;
    // The same configuration at a pixel size: the first preset of that size,
    // else custom at the current refresh rate. Without a HiDPI choice a
    // preset takes its own default and custom keeps the current one.
    VirtualDisplayConfig conDimensioni(std::int64_t width, std::int64_t height,
                                       std::optional<bool> hiDPI = std::nullopt) const;
    // For a phone or tablet peer: density 2.0 and fitting on; otherwise unchanged.
    VirtualDisplayConfig adattataAlDispositivo(std::optional<std::string_view> kind) const;
    // Density 2.0 and fitting on, whatever the peer.
    VirtualDisplayConfig perIOS() const;
    // The raster of the mode at a density: factor 2 / density with HiDPI, else 1.
    RasterDensita::Raster rasterPerDensita(double densita) const;
};

} // namespace orvanto
