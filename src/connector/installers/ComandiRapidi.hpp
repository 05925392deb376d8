#pragma once

#include "connector/Comando.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace orvanto {

// The voice shortcuts of the outside commands. This system has no shortcut
// service to sign, import or list them with: nothing is ever added here, so
// adding can never grant a command's consent, and the voice section shows
// none as present. A desktop launcher may still open "orvanto://estendi",
// which asks like any link.
class ComandiRapidi {
public:
    struct EsitoAggiunta {
        enum class Caso : std::uint8_t { nonRiuscito, aperto, senzaAccountApple };
        Caso caso;
        std::string testo;
        bool operator==(const EsitoAggiunta&) const = default;
    };
    using NomiPresenti = std::optional<std::set<std::string>>;

    static bool disponibile() { return false; }
    // The shortcut's name: "connettore.siri.nome." and the command's raw value.
    static std::string nome(Comando comando);
    // Calls `completamento` at once with none, starting nothing.
    static void elencaPresenti(const std::function<void(NomiPresenti)>& completamento);
};

} // namespace orvanto
