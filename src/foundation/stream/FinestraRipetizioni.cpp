#include "foundation/stream/FinestraRipetizioni.hpp"

namespace orvanto {
namespace {

constexpr std::uint64_t bit(std::uint64_t contatore) {
    return std::uint64_t{1} << (contatore % 64);
}
constexpr std::size_t parola(std::uint64_t contatore) {
    return static_cast<std::size_t>((contatore / 64) % (FinestraRipetizioni::dimensione / 64));
}

} // namespace

bool FinestraRipetizioni::accetta(std::uint64_t contatore) const {
    if (vuota || contatore > piuAlto) return true;
    if (piuAlto - contatore >= dimensione) return false;
    return (visti[parola(contatore)] & bit(contatore)) == 0;
}

void FinestraRipetizioni::registra(std::uint64_t contatore) {
    if (vuota || (contatore > piuAlto && contatore - piuAlto >= dimensione)) {
        visti.fill(0);
        vuota = false;
        piuAlto = contatore;
    } else if (contatore > piuAlto) {
        // The positions between the old and the new highest counter held
        // counters that have just left the window.
        for (std::uint64_t c = piuAlto + 1; c < contatore; ++c)
            visti[parola(c)] &= ~bit(c);
        piuAlto = contatore;
    } else if (piuAlto - contatore >= dimensione) {
        // Its bit now belongs to a live counter; setting it would refuse that one.
        return;
    }
    visti[parola(contatore)] |= bit(contatore);
}

} // namespace orvanto
