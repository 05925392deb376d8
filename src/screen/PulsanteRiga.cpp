#include "screen/PulsanteRiga.hpp"

namespace orvanto {

PulsanteRiga PulsanteRiga::per(Stato stato, bool puoEstendere) {
    PulsanteRiga pulsante;
    pulsante.ingranaggio = puoEstendere;
    switch (stato) {
    case Stato::libero:
        pulsante.titolo = "sc.riga.estendi";
        pulsante.abilitato = puoEstendere;
        if (!puoEstendere) pulsante.suggerimento = "sc.riga.solo.schermo";
        pulsante.medio = true;
        pulsante.azione = Azione::estendi;
        break;
    case Stato::inCorso:
        pulsante.titolo = "common.button.cancel";
        pulsante.abilitato = true;
        pulsante.azione = Azione::annulla;
        break;
    case Stato::inUso:
        pulsante.titolo = "sc.riga.ferma";
        pulsante.abilitato = true;
        pulsante.azione = Azione::ferma;
        break;
    case Stato::occupato:
        pulsante.titolo = "sc.riga.estendi";
        break;
    }
    return pulsante;
}

} // namespace orvanto
