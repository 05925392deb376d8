#pragma once

#include "PeerRighe.hpp"

namespace orvanto::PeerFileInvia {

//   invia PORT (--file PATH | --cartella PATH | --misura N) [--indirizzo IP]
//         [--sorgente IP] [--servizio NOME] [--risolto] [--dimentica HEX|tutte]
//       the application's sender to the listener at IP (127.0.0.1) and PORT,
//       with the receiver's service name for the record of keys (from which
//       --dimentica first forgets a key's names, or every name); prints
//       "avanzamento SENT TOTAL" for each piece, "codice DIGITS" when the
//       receiver shows its code and "codice -" once it is taken away, then
//       "esito BYTES", "misura MIB/S" or "errore CASE\tTEXT", and "fatto".
int invia(int porta, const PeerRighe::Opzioni& opzioni);

} // namespace orvanto::PeerFileInvia
