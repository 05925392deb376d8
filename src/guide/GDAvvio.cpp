#include "guide/GDAvvio.hpp"

#include "platform/defaults/Defaults.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace orvanto {

GDAvvio::Decisione GDAvvio::decidi() {
    // A step below the first (a hand-edited file) starts over; one past the
    // last is the wizard's to bound, as it knows how many steps it has.
    const std::int64_t passo = Defaults::standard().integer(chiavePasso);
    return {static_cast<int>(std::clamp<std::int64_t>(passo, 0, std::numeric_limits<int>::max())), giaMostrata()};
}

bool GDAvvio::giaMostrata() { return Defaults::standard().boolean(chiaveMostrata); }

void GDAvvio::salvaChiusura(int passo) {
    Defaults::standard().set(chiavePasso, passo);
    Defaults::standard().set(chiaveMostrata, true);
}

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
