#pragma once

#include "control/MotoreVista.hpp"
#include "control/vista/CodificaSchermoDelMac.hpp"
#include "control/vista/InvioSchermoDelMac.hpp"
#include "control/vista/SorgenteVista.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class LatestFrameEncodePump;

// The chain behind the view of this screen: capture of one monitor, the
// newest-frame pump, the encoder, sealing, cutting into datagrams and the
// UDP sender. Around it: a keyframe at least every 1.6 s, the device's
// keyframe requests at most one per 0.5 s, the sender's bit rate followed,
// and the first frame, a capture stopped by the system and a monitor gone
// reported as events. A restart on the same path keeps the sender.
//
// Threads: the MotoreVista calls and every event on the main queue; frames
// are encoded on "orvanto.vista.codifica"; the encoder's outputs are sealed
// and cut on the thread that hands them out; the sender's keyframe requests
// and bit rates act on its own queue.
class VistaDelMac final : public MotoreVista {
  public:
    // How the engine reaches the machine; tests give their own.
    struct Collaboratori {
        // A new capture for every start.
        std::function<std::shared_ptr<SorgenteVista>()> creaSorgente;
        // Whether a monitor is still among the active ones.
        std::function<bool(std::uint32_t schermo)> schermoAttivo;
        // Whether the screen may be recorded.
        std::function<bool()> permesso;
        // The encoder's backends.
        CodificaSchermoDelMac::FabbricaBackend fabbricaCodifica = VideoEncoderBackend::create;
        // The sender of one path; throws InvioSchermoDelMac::Errore.
        std::function<std::shared_ptr<InvioSchermoDelMac>(const ParametriVista&)> creaInvio;
        // The main queue; its clock is the engine's time. It outlives the
        // engine's captures and senders, whose threads post to it.
        WorkQueue* principale = nullptr;
    };

    // This machine's capture, monitors, permission, encoder and network.
    static Collaboratori predefiniti(WorkQueue& principale);
    // Whether the monitor is listed by the X server; false when it cannot be asked.
    static bool schermoAttivoVero(std::uint32_t schermo);

    // The time to give a picture: its own when it has one, else one frame
    // after the last; never at or before the last.
    static std::chrono::nanoseconds prossimoPTS(std::optional<std::chrono::nanoseconds> delCampione,
                                                std::optional<std::chrono::nanoseconds> ultimo,
                                                int fotogrammi, std::chrono::nanoseconds adesso);

    explicit VistaDelMac(Collaboratori collaboratori);
    ~VistaDelMac() override;
    VistaDelMac(const VistaDelMac&) = delete;
    VistaDelMac& operator=(const VistaDelMac&) = delete;

    void avvia(const ParametriVista& parametri, std::shared_ptr<SigillatoreVista> sigillatore) override;
    void chiediKeyframe() override;
    void ferma() override;

  private:
    // What the encode queue, the encoder's output and the sender's queue
    // share with the main queue; it outlives the engine while they hold it.
    class Strada;

    void impostaInvio(const std::shared_ptr<InvioSchermoDelMac>& invio);
    void esitoCattura(std::uint64_t generazione, const std::optional<SorgenteVista::Errore>& errore);
    void catturaFermata(std::uint64_t generazione, const std::string& motivo);
    void ricontrollaFermata(std::uint64_t generazione, const std::string& motivo);
    void fotogrammaUscito(const std::shared_ptr<InvioSchermoDelMac>& invio, std::uint64_t etichetta);
    void battito();
    void scadenzaPrimo(std::uint64_t generazione);
    void schermoSparito();
    void nonParte(MotivoVista motivo, std::uint64_t generazione);
    void fermaCatena();
    void fermaInvio();
    void riporta(EventoMotoreVista evento);
    // Runs `azione` on the main queue if the engine still lives there.
    static void sulPrincipale(WorkQueue& principale, std::weak_ptr<VistaDelMac*> debole,
                              std::function<void(VistaDelMac&)> azione);

    const Collaboratori c_;
    WorkQueue& principale_;
    const std::shared_ptr<Strada> strada_;
    // Main-queue work from other threads holds this weakly: the engine is
    // destroyed on the main queue, so a live handle there is a live engine.
    std::shared_ptr<VistaDelMac*> vivo_;

    std::uint64_t generazione_ = 0;
    std::optional<ParametriVista> parametri_;
    std::shared_ptr<SorgenteVista> sorgente_;
    std::shared_ptr<LatestFrameEncodePump> pompa_;
    std::shared_ptr<CodificaSchermoDelMac> codifica_;
    std::shared_ptr<InvioSchermoDelMac> invio_;
    std::optional<DispatchTimer> orologio_;
    std::optional<DispatchTimer> attesaPrimo_;
    bool partita_ = false;
    bool sparitoDetto_ = false;
    bool primoUscito_ = false;
};

} // namespace orvanto
