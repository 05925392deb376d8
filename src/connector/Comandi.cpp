#include "connector/Comandi.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

Comandi& Comandi::condiviso() {
    static Comandi comandi;
    return comandi;
}

std::string Comandi::Voce::descrizione() const { return frase ? frase->testo() : testo; }

void Comandi::ricevi(const std::string& indirizzo) {
    Log::line("Orvanto", "Comandi.ricevi: comandi esterni non ancora disponibili, nulla eseguito per " + indirizzo);
}

void Comandi::registra(const Frase& frase, bool ok) {
    Log::line("Orvanto", std::string(ok ? "" : "⚠️ ") + "Registro attività: " + frase.testo());
}

} // namespace orvanto
