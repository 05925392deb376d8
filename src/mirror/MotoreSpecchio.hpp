#pragma once

#include "mirror/DispositivoUSB.hpp"
#include "mirror/FinestraSpecchio.hpp"
#include "mirror/RegistroSpecchio.hpp"
#include "platform/capturedevices/CaptureDevices.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanto {

class WorkQueue;

// Mirrors each iPhone or iPad reachable as a USB capture device in a window
// of its own, keeps three settings per device name and a log. A device is a
// mirror device only when its USB parent is an Apple phone or tablet, or
// when the user named its node or id in "specchio.dispositivi": a webcam
// never opens by itself nor at an assistant's word. Everything runs on the
// queue it is given (the main queue).
class MotoreSpecchio {
public:
    // Whether the mirror window is built: until then the windows that describe mirroring say so.
    static constexpr bool disponibile = true;
    static constexpr std::size_t dispositiviMassimi = 16;

    enum class PermessoMancante { nessuno, fotocamera, microfono };

    explicit MotoreSpecchio(WorkQueue& coda);
    MotoreSpecchio();
    ~MotoreSpecchio();
    MotoreSpecchio(const MotoreSpecchio&) = delete;
    MotoreSpecchio& operator=(const MotoreSpecchio&) = delete;

    // Created on first use, with the audio tie.
    static MotoreSpecchio& condiviso();

    // Watches udev and rescans; a second call does nothing.
    void avvia();
    // The mirror devices on the USB bus now; their capture records go to `catture`.
    std::vector<DispositivoUSB> elencoDispositivi();
    void aggiorna();
    void apri(const std::string& id, const std::string& nome);
    void ferma(const std::string& id);
    void fermaTutti();
    void fine(const FinestraSpecchio& finestra, const std::string& id);
    void pausaPerSchermo();
    void riprendiDopoMonitor();
    bool staSpecchiando(const std::string& id) const;
    // The one connected device is the screen in use: mirroring it ends the screen session.
    static bool chiudeLoSchermo(const std::optional<std::string>& nomeSchermo, int collegati);
    // The first listed capture node, then sound node, this user may not open.
    PermessoMancante permessoMancante() const;
    // The device's sound node is there and this user may not read it.
    static bool suonoNegato(const DispositivoCattura& cattura);

    // The system audio hears, from here on, whether a mirror is live.
    void installaLegameAudio();
    // Some device of `inCorso` is in `collegati`.
    bool specchioUSBAttivo() const;

    // The settings of a device by its name (absent: false, 0.85, false).
    bool automatico(const std::string& nome) const;
    double grandezza(const std::string& nome) const;
    bool muto(const std::string& nome) const;
    void impostaAutomatico(bool valore, const std::string& nome);
    void impostaGrandezza(const std::string& nome, double valore);
    void impostaMuto(bool valore, const std::string& nome);

    // Every line of the engine and its windows, to the log and `registroRecente`.
    void registra(const std::string& testo);
    const std::vector<std::string>& registroRecente() const { return registro_.righe(); }

    std::vector<DispositivoUSB> collegati;
    std::vector<DispositivoUSB> inCorso;
    std::map<std::string, std::function<void()>> suCambiamento;
    std::function<std::vector<DispositivoUSB>()> sorgenteCollegati;
    std::map<std::string, std::shared_ptr<FinestraSpecchio>> finestre;
    // The capture records of the listed devices, by id.
    std::map<std::string, DispositivoCattura> catture;
    bool avviato = false;
    bool inPausaPerSchermo = false;

    // Makes a device's window; without one, windows show nothing.
    std::function<std::shared_ptr<FinestraSpecchio>(const DispositivoUSB&)> creaFinestra;
    // Tells the user that the capture node may not be opened (the "video" group).
    std::function<void()> avvisoPermesso;

private:
    void cambiato();
    void aperturaAutomatica(const DispositivoUSB& dispositivo);
    bool eDiSpecchio(const DispositivoCattura& cattura) const;

    WorkQueue& coda_;
    RegistroSpecchio registro_;
    std::unique_ptr<OsservazioneDispositivi> osservazione_;
    // Devices refused as not mirror devices, each logged once a run.
    std::set<std::string> rifiutati_;
    // Expires with the engine, for what outlives it (the audio tie, timers).
    std::shared_ptr<MotoreSpecchio*> vivo_;
};

} // namespace orvanto
