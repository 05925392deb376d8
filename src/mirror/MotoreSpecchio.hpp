#pragma once

#include "mirror/DispositivoUSB.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvanto {

// Mirroring of iPhones and iPads on USB. Not built yet: no device appears,
// but the per-device settings a device window shows are kept.
class MotoreSpecchio {
public:
    // Whether mirroring is built: until then the windows that describe it say so.
    static constexpr bool disponibile = false;

    static MotoreSpecchio& condiviso();

    virtual ~MotoreSpecchio() = default;

    virtual void avvia();
    virtual void chiudiTutti();
    virtual void pausaPerMonitor();
    virtual void riprendiDopoMonitor();

    // The devices plugged in now: empty until mirroring exists.
    std::vector<DispositivoUSB> collegati;
    // Called on the main thread after every change of a setting.
    std::map<std::string, std::function<void()>> suCambiamento;

    // The settings of a device by its name (absent: false, 0.85, false).
    bool automatico(const std::string& nome) const;
    double grandezza(const std::string& nome) const;
    bool muto(const std::string& nome) const;
    void impostaAutomatico(bool valore, const std::string& nome);
    void impostaGrandezza(const std::string& nome, double valore);
    void impostaMuto(bool valore, const std::string& nome);

private:
    void cambiato();
};

} // namespace orvanto
