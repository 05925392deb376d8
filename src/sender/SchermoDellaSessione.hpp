#pragma once

#include "sender/pipeline/EncoderProfile.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class Clock;
class FinestraSessione;
class MotoreSchermo;
class PacketFramer;
class PassiCollegamento;
class ScreenCapture;
class UDPSender;
class VirtualDisplay;
class WorkQueue;

// What a sender session does once its receiver has answered: the virtual
// display fitted to the receiver, the capture, the frames' way to the
// encoder, the encoder and its size ladder, the density change, the capture
// guard and the frame statistics. The engine makes one per engine through
// its Ambiente, lends it what the engine owns (Motore), hands it each
// confirmed session and tells it how a session ends.
//
// Main queue unless a member says otherwise.
class SchermoDellaSessione {
public:
    // What the engine lends. Everything returned lives as long as the
    // engine; the session holds the Motore only while it exists itself.
    class Motore {
    public:
        virtual WorkQueue& mainQueue() = 0;
        virtual Clock& clock() = 0;
        // The session generation: work of a session that finds it changed
        // after a wait or a queue hop gives up.
        virtual std::uint64_t sessioneCorrente() const = 0;
        // The engine's log line ("[time] [SenderEngine] text").
        virtual void registra(const std::string& testo) = 0;
        // The connection steps and the session window: none before the
        // role's start and after its stop.
        virtual PassiCollegamento* passi() = 0;
        virtual FinestraSessione* launchWindow() = 0;
        // The screen session: the device being extended onto.
        virtual MotoreSchermo& motoreSchermo() = 0;

        virtual UDPSender& sender() = 0;
        // Its packet handler is the engine's: datagrams go to the sender.
        virtual PacketFramer& framer() = 0;
        virtual const std::shared_ptr<VirtualDisplay>& virtualDisplay() = 0;
        virtual const std::shared_ptr<ScreenCapture>& capture() = 0;

        virtual bool pipelineStarted() const = 0;
        // The same flag for the frame path, which reads it on the capture
        // queue and may outlive the engine: false once the engine is gone.
        virtual std::shared_ptr<const std::atomic<bool>> segnalePipeline() const = 0;
        // The session's capture runs (from its start until a tear-down).
        virtual bool captureStarted() const = 0;
        // The own address the video leaves from.
        virtual std::optional<std::string> sorgenteVideo() const = 0;
        virtual std::string connectedDestIP() const = 0;
        // The profile chosen for the link and the screen's frame rate.
        virtual EncoderProfile currentEncoderProfile() const = 0;
        // The configuration of the session's screen, fitted to the receiver
        // by the session.
        virtual std::optional<VirtualDisplayConfig> configSchermoRichiesta() const = 0;
        virtual void impostaConfigSchermoRichiesta(std::optional<VirtualDisplayConfig> config) = 0;

        // Reports back. The capture of the session runs (true) or has
        // stopped (false); once it runs the engine starts the session's
        // audio towards `destinazione`.
        virtual void catturaAvviata(bool avviata, const std::string& destinazione) = 0;
        // The capture could not start or be restarted: transmission stops,
        // the role stays with its step list; the caller sets the steps' texts.
        virtual void interrompiTrasmissione() = 0;
        // Creating the encoder of the first frame failed (any thread): the
        // engine tears down on the main queue and fails steps 3 and 4.
        virtual void fallimentoEncoder() = 0;
        // The system stopped the capture (main queue): the engine ends the
        // session when its pipeline runs, else only logs.
        virtual void catturaFermataDalSistema() = 0;
        // Ends the session and returns to the device list.
        virtual void fineSessione() = 0;

    protected:
        ~Motore() = default;
    };

    // How a session ends; the engine calls `ferma` at the point of each of
    // its tear-downs where the session's own parts go.
    enum class Fine {
        fineSessione,        // session end: the encoder goes, its pump stays
        stop,                // the role stops: encoder and pump go
        fallimentoCattura,   // capture failure: pump, held frame and encoder go
        ricevitoreMuto,      // the receiver never answered
    };

    static std::unique_ptr<SchermoDellaSessione> crea(Motore& motore);

    virtual ~SchermoDellaSessione() = default;

    // The receiver of session `sessione` has answered at `destinazione`:
    // creates the session's display, then starts the capture. Called once
    // per session, from a block the engine posts on the main queue.
    virtual void avvia(const std::string& destinazione, std::uint64_t sessione) = 0;
    // True exactly while a display is being created off the main queue: the
    // engine's tear-downs then leave the display to its creator.
    virtual bool creazioneInCorso() const = 0;
    // A pipeline opened on a candidate with `profilo`: the frame path's
    // per-session state starts again, the frame limiter follows the
    // profile's rate, and a running encoder takes the profile.
    virtual void pipelineAvviata(const EncoderProfile& profilo) = 0;
    // The screen's frame rate changed the profile during the session: the
    // frame limiter follows it, and a running encoder takes it.
    virtual void profiloCambiato(const EncoderProfile&) {}
    // The receiver or the sender needs a keyframe. Any thread, also from
    // inside the encoder's output chain: it never stops or re-makes the
    // encoder.
    virtual void richiediKeyframe() = 0;
    // Stops the cursor tracker, the screen wake and, as `fine` says, the
    // encoder, its pump and the held frame. Missing parts are skipped. The
    // engine stops the UDP sender and the capture and destroys the display
    // itself.
    virtual void ferma(Fine fine) = 0;
    // A density change asked during the session: whether it was taken.
    virtual bool cambiaDensita(double densita) = 0;
};

} // namespace orvanto
