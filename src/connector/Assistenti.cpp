#include "connector/Assistenti.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

Assistenti& Assistenti::condiviso() {
    static Assistenti assistenti;
    return assistenti;
}

void Assistenti::sincronizza() { Log::line("Orvanto", "Assistenti.sincronizza: connettore non ancora disponibile"); }

void Assistenti::spegniCanale() { Log::line("Orvanto", "Assistenti.spegniCanale: connettore non ancora disponibile"); }

} // namespace orvanto
