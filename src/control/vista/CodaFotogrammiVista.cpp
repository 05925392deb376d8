#include "control/vista/CodaFotogrammiVista.hpp"

#include <algorithm>

namespace orvanto {

CodaFotogrammiVista::Esito CodaFotogrammiVista::accoda(Pacchetti pacchetti, bool keyframe, std::uint64_t etichetta) {
    Esito esito;
    if (pacchetti.empty()) return esito;
    voci.push_back({++contatore, etichetta, keyframe, std::make_shared<const Pacchetti>(std::move(pacchetti)), 0});
    while (voci.size() > std::max<std::size_t>(massimo, 1)) {
        const auto fine = voci.end() - 1; // the newest stays
        auto scelta = std::find_if(voci.begin(), fine, [](const Voce& v) { return !v.keyframe && v.prossimo == 0; });
        if (scelta == fine) scelta = std::find_if(voci.begin(), fine, [](const Voce& v) { return !v.keyframe; });
        if (scelta == fine) scelta = voci.begin();
        voci.erase(scelta);
        ++esito.scartati;
    }
    esito.serveKeyframe = esito.scartati > 0 && !haKeyframe();
    return esito;
}

bool CodaFotogrammiVista::haKeyframe() const {
    return std::any_of(voci.begin(), voci.end(), [](const Voce& v) { return v.keyframe; });
}

} // namespace orvanto
