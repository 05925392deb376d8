#include "foundation/network/NomiCollegamento.hpp"

#include "foundation/L10n.hpp"

namespace orvanto::NomiCollegamento {

std::string thunderbolt() {
    return L10n::text("network_interface.type.thunderbolt");
}

std::string ethernet() {
    return L10n::text("network_interface.name.ethernet");
}

std::string wifi() {
    return L10n::text("network_interface.name.wifi");
}

std::string perInterfaccia(InterfaceInfo::Kind tipo, const std::string& nome) {
    switch (tipo) {
    case InterfaceInfo::Kind::thunderbolt:
        return thunderbolt() + " (" + nome + ")";
    case InterfaceInfo::Kind::ethernet:
        return ethernet() + " (" + nome + ")";
    case InterfaceInfo::Kind::wifi:
        return wifi() + " (" + nome + ")";
    default:
        return nome;
    }
}

} // namespace orvanto::NomiCollegamento
