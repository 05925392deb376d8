#pragma once

#include "control/MotoreVista.hpp"
#include "platform/displays/Displays.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// One display of this machine as the view service sees it.
struct SchermoGrezzo {
    std::uint32_t numero = 0; // the RandR output id
    bool integrato = false;   // a built-in panel
    bool duplicato = false;   // part of a mirror set
    int larghezza = 0;        // pixels of the current mode
    int altezza = 0;
    std::string nome; // empty when there is none
    bool operator==(const SchermoGrezzo&) const = default;

    static std::vector<SchermoGrezzo> di(const std::vector<DisplayInfo>& monitor);
    // The primary output, else the first; 0 without any.
    static std::uint32_t principaleDi(const std::vector<DisplayInfo>& monitor);
};

// How the view service reaches the system and the rest of the application.
struct AmbienteVista {
    using CreaMotore = std::function<std::unique_ptr<MotoreVista>()>;
    // The virtual display of a running extended-screen session, and its name.
    using Esteso = std::pair<std::uint32_t, std::optional<std::string>>;

    CreaMotore creaMotore; // empty without the view feature
    std::function<bool()> permesso;
    std::function<void()> chiediPermesso;
    std::function<bool()> bloccato;
    bool usaBloccato = false;
    bool offreEsteso = false;
    bool codificaHEVC = false;
    std::function<std::vector<SchermoGrezzo>()> schermiGrezzi;
    std::function<std::uint32_t()> principale;
    std::function<std::optional<Esteso>()> esteso;
    bool conOrologio = false;

    // Filled by the application at launch when the view engine exists.
    static CreaMotore fabbricaMotore;
    // Builds the real environment; filled by the application at launch,
    // where the screen-session engine and the permission window live.
    static std::function<AmbienteVista()> vero;
};

} // namespace orvanto
