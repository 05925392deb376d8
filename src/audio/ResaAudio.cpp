#include "audio/ResaAudio.hpp"

#include <cstring>

namespace orvanto {

void ResaAudio::silenzio(std::span<const PianoAudio> piani) {
    for (const PianoAudio& piano : piani) {
        if (piano.dati) std::memset(piano.dati, 0, piano.byte);
    }
}

int ResaAudio::rendi(std::uint32_t n, std::span<const PianoAudio> piani) {
    const std::unique_lock blocco(serraturaResa_, std::try_to_lock);
    if (!blocco.owns_lock()) {
        silenzio(piani);
        return 0;
    }
    if (!cassetta_.travasa(cuscinetto_, senzaPosta_, strani_)) ++senzaPosta_;
    const std::size_t servono = std::size_t{n} * sizeof(float);
    if (n > 0 && piani.size() >= 2 && piani[0].dati && piani[1].dati && piani[0].byte >= servono &&
        piani[1].byte >= servono) {
        cuscinetto_.riempi(piani[0].dati, piani[1].dati, static_cast<int>(n));
    } else {
        ++strani_;
        silenzio(piani);
    }
    return 0;
}

} // namespace orvanto
