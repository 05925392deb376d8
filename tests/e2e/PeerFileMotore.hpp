#pragma once

#include "PeerRighe.hpp"

namespace orvanto::PeerFileMotore {

//   motore
//       the application's transfer engine, switched on ("porta N"), with a window and a
//       notifier that print what they are given: "stato CASE TRANSPORT\tSUBJECT\tMB/S",
//       "registro N TODAY [NAME\tdone|failed\tTEXT]", "avanzamento FRACTION|-",
//       "dispositivi CHOSEN NAMES...", "domanda NAME CODE", "chiusa domanda",
//       "codice NAME CODE", "chiuso codice", "notifica TITLE\tBODY". Its commands:
//       "accoda PATH[\tPATH...]", "scegli SERVICE", "annulla", "fermaTutto",
//       "occupato", "spegni", "accendi" (then "porta N" once listening),
//       "vedetta" (start the watchdog), "leggi" (the state it reads: "letto CASE")
//       and, to an open question, "consenti" (once), "sempre" or "rifiuta".
int motore(const PeerRighe::Opzioni& opzioni);

} // namespace orvanto::PeerFileMotore
