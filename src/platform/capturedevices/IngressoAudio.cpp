#include "platform/capturedevices/CaptureDevices.hpp"

#include <algorithm>

namespace orvanto {

std::string ingressoAudio(const SchedaSuono& scheda, const std::optional<std::vector<SorgenteSuono>>& sorgenti) {
    if (!sorgenti) return "hw:" + std::to_string(scheda.numero);
    // sysfs.path is the card's devpath; device.bus_path the card's ID_PATH,
    // which two cards on one hub port may share: the path decides first.
    const auto diScheda = [&](auto&& uguale) {
        return std::find_if(sorgenti->begin(), sorgenti->end(),
                            [&](const SorgenteSuono& s) { return !s.monitor && uguale(s); });
    };
    auto trovata = diScheda([&](const SorgenteSuono& s) { return !scheda.sysfs.empty() && s.sysfs == scheda.sysfs; });
    if (trovata == sorgenti->end())
        trovata = diScheda([&](const SorgenteSuono& s) { return !scheda.idPath.empty() && s.busPath == scheda.idPath; });
    return trovata == sorgenti->end() ? std::string() : trovata->nome;
}

} // namespace orvanto
