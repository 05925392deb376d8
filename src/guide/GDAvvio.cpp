#include "guide/GDAvvio.hpp"

#include "platform/defaults/Defaults.hpp"

namespace orvanto {

GDAvvio::Decisione GDAvvio::decidi() { return {0, giaMostrata()}; }

bool GDAvvio::giaMostrata() { return Defaults::standard().boolean(chiaveMostrata); }

void GDAvvio::segnaMostrata() { Defaults::standard().set(chiaveMostrata, true); }

std::pair<GDAvvio::Punto, GDAvvio::Punto> GDAvvio::affianca(Misura guida, Misura scelta, Riquadro visibile) {
    constexpr double distanza = 20;
    const double larghezza = guida.larghezza + distanza + scelta.larghezza;
    const double sinistra = visibile.origine.x + (visibile.misura.larghezza - larghezza) / 2;
    auto inAlto = [&](double altezza) { return visibile.origine.y + (visibile.misura.altezza - altezza) / 2; };
    Punto origineScelta{sinistra, inAlto(scelta.altezza)};
    Punto origineGuida{sinistra + scelta.larghezza + distanza, inAlto(guida.altezza)};
    return {origineGuida, origineScelta};
}

} // namespace orvanto
