#pragma once

#include "foundation/network/Candidato.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// A computer found by the mouse-and-keyboard discovery, as a dial needs it.
struct MacDaComandare {
    std::string nome;
    std::string servizio; // the discovery's service name: the key of everything about this peer
    int porta = 0;        // its control listener
    std::vector<Candidato> candidati;
    std::optional<Percorso> percorso; // the route the last race chose

    // The route's peer address, else the best candidate's.
    std::string ip(const InterfaceInfo& info = InterfaceInfo::system()) const;
    // The kind of that address; sconosciuto without a route or a candidate.
    TipoCollegamento strada(const InterfaceInfo& info = InterfaceInfo::system()) const;
    // Thunderbolt, then Ethernet or another wire (answered as Ethernet), then
    // Wi-Fi, each only when this machine has an own interface of that kind;
    // else the first candidate; an empty address of kind sconosciuto without any.
    Candidato miglioreCandidato(const InterfaceInfo& info = InterfaceInfo::system()) const;
    // For log lines: "name — address:port via link".
    std::string descrizione(const InterfaceInfo& info = InterfaceInfo::system()) const;
    // The service name where another record of `elenco` bears the same name,
    // so that two computers called alike can be told apart.
    std::string nomeDaMostrare(const std::vector<MacDaComandare>& elenco) const;

    bool operator==(const MacDaComandare&) const = default;
};

} // namespace orvanto
