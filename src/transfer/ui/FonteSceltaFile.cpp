#include "transfer/ui/FonteSceltaFile.hpp"

#include "transfer/MotoreTrasferimento.hpp"

#include <memory>
#include <utility>

namespace orvanto {

FonteSceltaFile FonteSceltaFile::di(MotoreTrasferimento& motore) {
    const std::shared_ptr<MotoreTrasferimento> m = motore.shared_from_this();
    FonteSceltaFile f;
    f.dispositivi = [m] { return m->dispositivi().elenco; };
    f.scelto = [m] { return m->dispositivi().scelto; };
    f.modificabile = [m] { return m->dispositivi().sceltaPossibile; };
    f.acceso = [m] { return m->acceso() || m->intentoAcceso(); };
    f.sospeso = [m] { return m->sospeso(); };
    f.scegli = [m](const std::string& servizio) { m->scegli(servizio); };
    f.accendi = [m] { (void)m->accendi(); };
    f.osserva = [m](const std::string& chiave, std::function<void()> osservatore) {
        m->suCambiamento[chiave] = std::move(osservatore);
    };
    f.smetti = [m](const std::string& chiave) { m->suCambiamento.erase(chiave); };
    f.applicaRiquadro = [m] { m->applicaRiquadro(); };
    return f;
}

const FonteSceltaFile& FonteSceltaFile::predefinita() {
    static const FonteSceltaFile fonte = di(MotoreTrasferimento::condiviso());
    return fonte;
}

} // namespace orvanto
