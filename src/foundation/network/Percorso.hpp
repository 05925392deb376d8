#pragma once

#include "foundation/network/TipoCollegamento.hpp"

#include <string>

namespace orvanto {

// A verified path to a peer: from an own address over one link to one of the
// peer's addresses.
struct Percorso {
    std::string sorgente;
    std::string bsd;
    std::string nome;
    TipoCollegamento tipo = TipoCollegamento::sconosciuto;
    std::string ip;

    bool operator==(const Percorso&) const = default;
};

} // namespace orvanto
