#pragma once

#include "foundation/Frase.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

namespace orvanto {

// How one assistant's request ended.
namespace esito_azione {
// Done: what was done, and the data that goes into the tool's result.
struct Fatto {
    std::string testo;
    nlohmann::json dati = nlohmann::json::object();
    bool operator==(const Fatto&) const = default;
};
// Nothing to do: the state already was the one asked for.
struct GiaCosi {
    std::string testo;
    bool operator==(const GiaCosi&) const = default;
};
struct NonOra {
    Frase motivo;
    bool operator==(const NonOra&) const = default;
};
// The assistant must choose among the data's choices.
struct Elenco {
    std::string testo;
    nlohmann::json dati = nlohmann::json::object();
    bool operator==(const Elenco&) const = default;
};
struct Negato {
    bool operator==(const Negato&) const = default;
};
struct SenzaRisposta {
    bool operator==(const SenzaRisposta&) const = default;
};
// Another request already waits for the user.
struct Occupato {
    bool operator==(const Occupato&) const = default;
};
} // namespace esito_azione

using EsitoAzione = std::variant<esito_azione::Fatto, esito_azione::GiaCosi, esito_azione::NonOra, esito_azione::Elenco,
                                 esito_azione::Negato, esito_azione::SenzaRisposta, esito_azione::Occupato>;

} // namespace orvanto
