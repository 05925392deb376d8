#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/InterfacciaCavo.hpp"

#include <string>
#include <vector>

namespace orvanto {

struct CandidatiLetti {
    std::vector<Candidato> candidati;
    // The addresses the filter refused, as the record gave them, for one log line.
    std::vector<std::string> scartati;
};

// A peer's address candidates from its TXT record: "ips" alone when it gives
// any, else one each from "tb_ip", "eth_ip" and "wifi_ip" in that order.
// Every value is the announcer's choice: only private addresses and those in
// the subnet of one of `proprie` are kept, so that a forged record cannot
// send our route checks to hosts outside the local network.
CandidatiLetti candidatiDaTXT(const BigliettoTXT::Mappa& record,
                              const std::vector<InterfacciaCavo>& proprie = InterfacceCavo::tutte());

// The other half: this process's addresses as an announcement carries them,
// "tb_ip", "eth_ip" (another wire counts) and "wifi_ip" from the first
// candidate of each kind, "ips" with all of them, and this process's "io".
void scriviCandidati(BigliettoTXT::Mappa& record, const std::vector<Candidato>& candidati);

// Thunderbolt, then Ethernet or another wire (answered as Ethernet), then
// Wi-Fi, each only when this machine has an own interface of that kind; else
// the first candidate; an empty address of kind sconosciuto without any.
Candidato candidatoMigliore(const std::vector<Candidato>& candidati, const InterfaceInfo& info);

} // namespace orvanto
