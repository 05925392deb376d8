#pragma once

#include "foundation/network/TipoCollegamento.hpp"

#include <string>

namespace orvanto {

// One IPv4 address of this machine with the interface that holds it.
struct InterfacciaCavo {
    std::string bsd;
    TipoCollegamento tipo = TipoCollegamento::sconosciuto;
    std::string nome;
    std::string ip;

    bool cablata() const { return tipo.cablato(); }
    bool linkLocale() const { return ip.starts_with("169.254."); }

    bool operator==(const InterfacciaCavo&) const = default;
};

} // namespace orvanto
