#pragma once

#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "sender/pipeline/BonjourBrowser.hpp"

#include <optional>
#include <string>
#include <vector>

// How the browser's candidates meet the path that the screen session's
// control channel has already verified to the same receiver.
namespace orvanto::StradaVideo {

// Other wires count as Ethernet; unknown stays unknown.
NetworkInterfaceKind tipoDaCollegamento(TipoCollegamento tipo);
TipoCollegamento collegamentoDaTipo(NetworkInterfaceKind tipo);

// Without a path (a start of its own) the receivers as they are. With one (a
// paired session) only the path itself, with the port of the receivers'
// entry for its address: the stream goes to the link's peer or nowhere,
// never to another address of whoever announced the screen's code, and
// nowhere over Wi-Fi while Wi-Fi is not allowed.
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
