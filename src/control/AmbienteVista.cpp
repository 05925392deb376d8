#include "control/AmbienteVista.hpp"

#include <algorithm>

namespace orvanto {

AmbienteVista::CreaMotore AmbienteVista::fabbricaMotore;
std::function<AmbienteVista()> AmbienteVista::vero;

std::vector<SchermoGrezzo> SchermoGrezzo::di(const std::vector<DisplayInfo>& monitor) {
    std::vector<SchermoGrezzo> schermi;
    schermi.reserve(monitor.size());
    for (const auto& m : monitor)
        schermi.push_back({.numero = m.id,
                           .integrato = m.builtIn,
                           .duplicato = m.inMirrorSet(),
                           .larghezza = m.width,
                           .altezza = m.height,
                           .nome = m.name});
    return schermi;
}

std::uint32_t SchermoGrezzo::principaleDi(const std::vector<DisplayInfo>& monitor) {
    if (monitor.empty()) return 0;
    const auto primario = std::find_if(monitor.begin(), monitor.end(), [](const DisplayInfo& m) { return m.primary; });
    return (primario != monitor.end() ? *primario : monitor.front()).id;
}

} // namespace orvanto
