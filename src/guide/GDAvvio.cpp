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
    const double destra = visibile.origine.x + visibile.misura.larghezza;
    // Centred as a pair; on a screen narrower than the pair the picker keeps
    // the left edge and the guide the right one, over the picker's side, so
    // that neither window begins off the screen.
    const double larghezza = guida.larghezza + distanza + scelta.larghezza;
    const double sinistra =
        std::max(visibile.origine.x, visibile.origine.x + (visibile.misura.larghezza - larghezza) / 2);
    const double xGuida =
        std::max(visibile.origine.x, std::min(sinistra + scelta.larghezza + distanza, destra - guida.larghezza));
    auto inAlto = [&](double altezza) {
        return std::max(visibile.origine.y, visibile.origine.y + (visibile.misura.altezza - altezza) / 2);
    };
    return {Punto{xGuida, inAlto(guida.altezza)}, Punto{sinistra, inAlto(scelta.altezza)}};
}

} // namespace orvanto
