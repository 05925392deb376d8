#pragma once

#include "screen/DecisioneSchermo.hpp"

#include <functional>
#include <optional>
#include <string>

// The screen feature's request panels as the engine calls them. Until the
// panels themselves exist, each operation only logs that it is missing and
// shows nothing, so an incoming request lapses after its 20 s. Each is a
// replaceable slot, used on the main queue only.
namespace orvanto::PannelliSchermo {

using Decisione = std::function<void(DecisioneSchermo)>;
using Azione = std::function<void()>;

// The requester's six digits with the decision buttons.
extern std::function<void(const std::string& nome, const std::string& codice, int secondi, Decisione decisione)>
    mostraCifre;
// The extending side's copy of the screen's digits while its user decides.
extern std::function<void(const std::string& nome, const std::string& codice)> mostraCifreInAttesa;
// An allowed peer's arrival countdown.
extern std::function<void(const std::string& nome, int secondi, Azione suAnnulla, Azione suConferma)> mostraArrivo;
// Another feature's link is in progress; `altro` names the other computer,
// none for a file transfer.
extern std::function<void(const std::string& nome, const std::optional<std::string>& altro, int secondi,
                          Azione suAnnulla, Azione suChiudi)>
    mostraConnessioneInCorso;
extern std::function<void()> chiudiTutto;
extern std::function<void(const std::string& nome)> chiusoDallAltro;
extern std::function<void()> chiudiBarraLibera;

// Puts the stand-ins back in every slot.
void ripristina();

} // namespace orvanto::PannelliSchermo
