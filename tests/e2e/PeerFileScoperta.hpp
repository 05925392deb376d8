#pragma once

// The discovery roles of the file-transfer peer program, on the real Avahi
// layer, each until the process is killed:
//
//   annuncia [--nome NOME] [--porta N] [--txt "chiave=valore;..."] [--cerca]
//       announces as the file discovery does, under NOME (else the computer's
//       name), for a listener that closes every connection at once (or port
//       N); --txt overrides record items (an empty value removes one) and
//       publishes that record as it stands. Once a second it looks for changed
//       own addresses, as the engine's watch does. Prints "annunciato
//       <addresses>", "aggiornato <addresses>", "annuncio <0|1> <text>";
//       with --cerca it also browses, as below, and never finds itself.
//   cerca [--txt]
//       browses and prints "trovato <service>|<name>|<device>|<port>" when a
//       peer becomes usable, "strada <service>|<kind>|<own address>|<peer
//       address>" for its route each time it is handed on, "perso <service>";
//       with --txt also "txt <service>\t<key>=<value>;..." for each record
//       as it was published, its own included, before any of it is read.

#include "PeerRighe.hpp"

namespace orvanto::PeerFileScoperta {

int annuncia(const PeerRighe::Opzioni& opzioni);
int cerca(const PeerRighe::Opzioni& opzioni);

} // namespace orvanto::PeerFileScoperta
