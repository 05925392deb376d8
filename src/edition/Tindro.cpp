#include "edition/Tindro.hpp"

#include "platform/log/Log.hpp"

namespace orvanto {

Tindro& Tindro::condiviso() {
    static Tindro tindro;
    return tindro;
}

void Tindro::avvia(const std::function<void(bool)>& completamento) {
    Log::line("Orvanto", "Tindro.avvia: avvio dalla chiavetta non ancora disponibile");
    if (completamento) completamento(true);
}

void Tindro::costruisciFinestra() { Log::line("Orvanto", "Tindro.costruisciFinestra: finestra di Tindro non ancora disponibile"); }

void Tindro::espelliChiavetta() { Log::line("Orvanto", "Tindro.espelliChiavetta: non ancora disponibile"); }

void Tindro::mostraFinestra() {}

} // namespace orvanto
