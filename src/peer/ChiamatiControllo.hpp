#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The identity keys of the peers this machine has called and paired with,
// in "controllo.chiamati": a dictionary keyed by the peer's whole identity
// key (64 lower-case hex digits), each entry {"servizi" (list of text),
// "nome", "indirizzi" (list of text), "quando" (seconds since the epoch),
// "chiave"}. A peer is pinned under the service names the user dialled it
// by, which stay the same while host names repeat and addresses are reused:
// a later answer under any of them must show the same key. A peer that
// answers under a new name ("Studio #2", after someone else took "Studio")
// adds that name and keeps the old one pinned.
namespace orvanto::ChiamatiControllo {

inline constexpr std::string_view chiaveDeposito = "controllo.chiamati";

using Byte = std::span<const std::uint8_t>;

// False when another key is pinned under `servizio`; true for the pinned key
// or a service without any.
bool ammette(std::string_view servizio, Byte chiave);
// Pins a key under a service after a call it answered with yes. Does nothing
// for a key that is not 32 bytes, an empty service, or a service another key
// holds already (the first pin stays).
void ricorda(Byte chiave, std::string_view servizio, std::string_view nome,
             const std::vector<std::string>& indirizzi);
// Forgets the entry of one key (its hex id), so that its services may pair anew.
void dimentica(std::string_view id);

} // namespace orvanto::ChiamatiControllo
