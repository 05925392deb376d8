#pragma once

#include "screen/DispositivoSchermo.hpp"

#include <string>
#include <vector>

namespace orvanto {

// Matching a spoken or typed name against the screens found.
struct SCNomeDetto {
    struct Esito {
        enum class Tipo { trovato, ambiguo, conferma, nessuno };
        Tipo tipo = Tipo::nessuno;
        std::string servizio;            // for trovato
        std::vector<std::string> nomi;   // for ambiguo
    };

    // Not built yet: no name matches.
    static Esito cerca(const std::string& detto, const std::vector<DispositivoSchermo>& trovati);
};

} // namespace orvanto
