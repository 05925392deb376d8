#pragma once

#include "screen/AvvisoConnessioneInCorso.hpp"
#include "screen/BarraCollegamento.hpp"
#include "screen/DecisioneSchermo.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {
class WorkQueue;
}

// The screen feature's keeper of small floating panels: what the engine
// shows for an incoming request, and the custody of the one connection bar
// that leads from a confirmed request to the running session. Main queue only.
namespace orvanto::PannelliSchermo {

using Decisione = std::function<void(DecisioneSchermo)>;
using Azione = std::function<void()>;

// The operations the engine calls. Each is a slot, so that the engine's
// tests can put a recording double in its place; `ripristina` puts the
// real ones back.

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
// The peer ended the session with its stop signal.
extern std::function<void(const std::string& nome)> chiusoDallAltro;
// The session closed: the bar goes unless the connection steps hold it.
extern std::function<void()> chiudiBarraLibera;

// Puts the real operations back in every slot.
void ripristina();

// The current bar and notice.
inline std::shared_ptr<BarraCollegamento> barra;
inline std::shared_ptr<AvvisoConnessioneInCorso> avviso;

// Shows the six digits in place of the screen window's pairing panel (the
// receiver-only edition's window), and hides its own panel at every close.
inline std::function<void(const std::string& nome, const std::string& codice, int secondi, Decisione decisione)>
    suCifre;
inline std::function<void()> suChiudiTutto;

// The screen window's pairing panel, installed by that window. An empty
// decision is the waiting mode. Until installed, a call logs one line and
// shows nothing.
struct FinestraCifre {
    std::function<void(const std::string& nome, const std::string& codice, int secondi, Decisione decisione)>
        mostraCifre;
    std::function<void()> chiudiCifre;
};
inline FinestraCifre finestraCifre;

// What draws the panels, installed by the application at launch; without
// it the panels keep their state and show nothing.
inline std::function<std::unique_ptr<VistaBarra>()> creaVistaBarra;
inline std::function<std::unique_ptr<VistaAvviso>()> creaVistaAvviso;
// The queue of the panels' timers; the main queue when unset.
inline WorkQueue* coda = nullptr;

// The bar for a starting session with `nome`: the confirmed arrival bar when
// there is one, else a new one; taken by the caller either way.
std::shared_ptr<BarraCollegamento> barraPer(const std::string& nome);
// The connection steps let their bar go.
void chiudiBarra(const std::shared_ptr<BarraCollegamento>& barraLasciata);
// Closes a confirmed arrival bar that no session took within the decision wait.
void sorvegliaBarra(const std::shared_ptr<BarraCollegamento>& sorvegliata);
// The current notice while it is on screen.
std::shared_ptr<AvvisoConnessioneInCorso> avvisoVisibile();
void scrivi(const std::string& testo);

} // namespace orvanto::PannelliSchermo
