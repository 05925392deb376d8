#pragma once

#include "platform/interfaces/InterfaceInfo.hpp"

#include <string>

namespace orvanto::NomiCollegamento {

// Localised names of the three link kinds, read afresh at every call.
std::string thunderbolt();
std::string ethernet();
std::string wifi();

// What the application shows for an interface of the system list: the name
// of its kind with the interface name, e.g. "Wi-Fi (wlp2s0)", or the
// interface name alone for a kind without a name.
std::string perInterfaccia(InterfaceInfo::Kind tipo, const std::string& nome);

} // namespace orvanto::NomiCollegamento
