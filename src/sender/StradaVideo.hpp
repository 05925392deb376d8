#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "sender/BonjourBrowser.hpp"

#include <optional>
#include <string>
#include <vector>

// How the browser's candidates meet the path that the screen session's
// control channel has already verified to the same receiver.
namespace orvanto::StradaVideo {

// Other wires count as Ethernet; unknown stays unknown.
NetworkInterfaceKind tipoDaCollegamento(TipoCollegamento tipo);
TipoCollegamento collegamentoDaTipo(NetworkInterfaceKind tipo);

// The verified path's address first, with the first receiver's port, and the
// receivers after it without their first entry of that address; the list as
// it is without a path, with an empty list, or for a Wi-Fi path when Wi-Fi
// is not allowed.
std::vector<BonjourBrowser::FoundReceiver>
primaLaStrada(const std::vector<BonjourBrowser::FoundReceiver>& ricevitori,
              const std::optional<Percorso>& percorso, bool wifiPermesso);

// The path's link kind and own source address when the path leads to `ip`.
TipoCollegamento collegamentoPer(const std::string& ip, NetworkInterfaceKind tipo,
                                 const std::optional<Percorso>& percorso);
std::optional<std::string> sorgentePer(const std::string& ip, const std::optional<Percorso>& percorso);

// Whether the address a path was sent from is still one of this machine's.
bool sorgenteAncoraPresente(const std::optional<std::string>& sorgente,
                            const std::vector<std::string>& indirizzi);

} // namespace orvanto::StradaVideo
