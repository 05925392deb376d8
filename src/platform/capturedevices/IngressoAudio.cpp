#include "platform/capturedevices/CaptureDevices.hpp"

#include <algorithm>

namespace orvanto {

std::string ingressoAudio(const SchedaSuono& scheda, const std::optional<std::vector<SorgenteAudio>>& sorgenti) {
    if (!sorgenti) return "hw:" + std::to_string(scheda.numero);
    // sysfs.path is the card's devpath; device.bus_path the card's ID_PATH,
    // which two cards on one hub port may share: the path decides first.
    const auto per = [&](const char* chiave, const std::string& valore) {
        return std::find_if(sorgenti->begin(), sorgenti->end(), [&](const SorgenteAudio& s) {
            const auto p = s.proprieta.find(chiave);
            return !s.monitor && !valore.empty() && p != s.proprieta.end() && p->second == valore;
        });
    };
    auto trovata = per("sysfs.path", scheda.sysfs);
    if (trovata == sorgenti->end()) trovata = per("device.bus_path", scheda.idPath);
    return trovata == sorgenti->end() ? std::string() : trovata->nome;
}

} // namespace orvanto
