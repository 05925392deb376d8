// One side of the control discovery for end-to-end tests: announces this
// computer's control service on the real Avahi layer, with a plain listener
// at the announced port, browses for the others, and tells what happens as
// one line per event on standard output, until it is killed.
//
//   orvanto-scoperta-controllo
//
// Lines: "annunciato <addresses>", "aggiornato <addresses>" (the record was
// refreshed), "annuncio <0|1> <text>", "trovato <service>|<name>|<addresses>|
// <kind>|<own address>|<peer address>", "perso <service>".
// Once a second it looks for changed own addresses, as the engine's watch
// does; every 5 s it races and browses anew, as the engine's refresh does.

#include "control/ScopertaControllo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/ListenAndClose.hpp"

#include <chrono>
#include <cstdio>
#include <string>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

void di(const std::string& riga) {
    std::fputs((riga + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main() {
    MainQueue& principale = MainQueue::shared();
    AvahiDirectory directory(principale);
    auto scoperta = ScopertaControllo::crea(directory, principale);
    const auto porta = listenAndClose();
    if (porta == 0 || !scoperta->annuncia(porta, false)) {
        di("errore nessun indirizzo o nessuna porta");
        return 1;
    }
    di("annunciato " + scoperta->firmaPubblicata());
    scoperta->suAnnuncio = [](bool pubblicato, const std::string& testo) {
        di("annuncio " + std::string(pubblicato ? "1 " : "0 ") + testo);
    };
    scoperta->suTrovato = [](const MacDaComandare& m) {
        di("trovato " + m.servizio + "|" + m.nome + "|" + Percorsi::testoCandidati(m.candidati) + "|" +
           std::string(m.percorso->tipo.rawValue()) + "|" + m.percorso->sorgente + "|" + m.percorso->ip);
    };
    scoperta->suPerso = [](const std::string& servizio) { di("perso " + servizio); };
    scoperta->cerca();

    int giro = 0;
    std::function<void()> guarda = [&] {
        if (scoperta->firmaCambiata(false)) {
            scoperta->rinfrescaTXT(false);
            di("aggiornato " + scoperta->firmaPubblicata());
        }
        if (++giro % 5 == 0) {
            scoperta->rifaiStrade();
            scoperta->riavviaRicerca();
        }
        principale.asyncAfter(1s, guarda);
    };
    principale.asyncAfter(1s, guarda);
    principale.runUntil([] { return false; }, 600s);
    return 0;
}
