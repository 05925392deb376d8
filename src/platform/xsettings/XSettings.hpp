#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace orvanto {

// The desktop's settings as an XSETTINGS manager (the owner of
// _XSETTINGS_S0) publishes them.
class XSettings {
public:
    struct Colore {
        std::uint16_t rosso, verde, blu, alfa;
        bool operator==(const Colore&) const = default;
    };
    using Valore = std::variant<std::int32_t, std::string, Colore>;
    using Valori = std::map<std::string, Valore, std::less<>>;

    // The settings in a _XSETTINGS_SETTINGS property; none when the data is
    // cut short or malformed anywhere.
    static std::optional<Valori> leggi(std::span<const std::uint8_t> dati);

    // A reader on the X server named by `display` (DISPLAY when empty).
    explicit XSettings(const std::string& display = {});
    ~XSettings();
    XSettings(const XSettings&) = delete;
    XSettings& operator=(const XSettings&) = delete;

    // What the manager publishes now; none without a manager (or a server).
    std::optional<Valori> attuali();

    // Whether the desktop asks for reduced motion: "Gtk/EnableAnimations" 0
    // while a manager runs; else ORVANTO_REDUCE_MOTION=1 in the environment.
    bool movimentoRidotto();

private:
    struct Connessione;
    std::unique_ptr<Connessione> c_;
};

} // namespace orvanto
