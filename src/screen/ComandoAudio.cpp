#include "screen/ComandoAudio.hpp"

namespace orvanto {

ComandoAudio ComandoAudio::da(const StatoAudio& stato) {
    ComandoAudio comando;
    comando.segmento = stato.mostrata == SceltaAudio::altroMac ? 1 : 0;
    comando.attivo = stato.attivo;
    if (stato.nota) comando.nota = stato.nota->chiave();
    comando.avviso = stato.pallino;
    return comando;
}

ComandoAudio::Scelta ComandoAudio::scelta(const StatoAudio& stato, SceltaAudio scelta, SceltaAudio salvata) {
    if (!stato.attivo) return {};
    if (scelta != salvata) return {true, true};
    // Already stored but not shown: the permission hid it, so the session
    // is told again without storing.
    return {false, scelta != stato.mostrata};
}

} // namespace orvanto
