#pragma once

#include "foundation/network/MisuraSchermo.hpp"
#include "virtualdisplay/GrandezzaSchermo.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvanto {

// Which virtual display a session creates: the configuration the user chose,
// fitted to the screen the receiver declares when the user allows it, or
// sized from the panel of a phone or tablet. The receiver's declarations
// come from the network: a fitted configuration that the display's own
// bounds refuse falls back to the user's choice.
struct SceltaSchermo {
    // What the receiver declared of its screen.
    struct Dichiarazioni {
        std::optional<std::pair<int, int>> schermo;
        std::optional<int> scala;
        std::optional<std::pair<double, double>> pannello;
        std::optional<int> grandezze;

        // The last resolved receiver's, as the Bonjour browser keeps them.
        static Dichiarazioni dalBrowser();
    };

    // The device the screen session extends onto.
    struct Dispositivo {
        std::optional<std::string> tipo;
        std::optional<std::string> nome;
        std::optional<std::string> chiave;
    };

    struct Esito {
        // The other screen's pixel size, when known.
        std::optional<MisuraSchermo::Dimensione> misura;
        std::optional<GrandezzaSchermo> grandezza;
        // The configuration to create; none when none was stored.
        std::optional<VirtualDisplayConfig> config;
    };

    // Writes the fit's lines with `registra`.
    static Esito scegli(const Dichiarazioni& dichiarazioni, const Dispositivo& dispositivo,
                        std::optional<VirtualDisplayConfig> richiesta,
                        const std::function<void(std::string_view)>& registra);
};

} // namespace orvanto
