#pragma once

#include "foundation/network/TipoCollegamento.hpp"

#include <string>

namespace orvanto {

// One address at which a peer can be reached, with the kind of its link.
struct Candidato {
    TipoCollegamento tipo = TipoCollegamento::sconosciuto;
    std::string ip;

    bool operator==(const Candidato&) const = default;
};

} // namespace orvanto
