#pragma once

#include "audio/AmbienteAudioRicevitore.hpp"
#include "foundation/RoleEngine.hpp"
#include "platform/dispatch/Clock.hpp"
#include "receiver/DiagnosticResult.hpp"
#include "receiver/FinestreRicevitore.hpp"
#include "receiver/pipeline/ReceiverMachine.hpp"
#include "receiver/pipeline/VideoDecoder.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanto {

class AudioDelRicevitore;
class BonjourPublisher;
class Displays;
class PacketReassembler;
class PassiCollegamento;
class PowerAssertion;
class PozzoWiFi;
class ServiceDirectory;
class UDPReceiver;
class WorkQueue;

// The receiver role: builds and wires the receiving pipeline (UDP receiver,
// Wi-Fi sink, reassembler, decoder, newest-picture slot, presentation gate,
// renderer, display window and its beat, announcement), answers the sender
// with acknowledgements and keyframe requests, watches the stream and the
// network, shows the HUD, the disconnect card, the self-check window, the
// status item and the connection steps, keeps the display awake while it
// receives, and stops in order.
//
// Lives in a std::shared_ptr: every closure handed to the pipeline, the
// windows and the timers holds it weakly. Main queue, except the closures
// that the receive queue, the decode queue and the display beat run.
class ReceiverEngine : public RoleEngine, public std::enable_shared_from_this<ReceiverEngine> {
public:
    using Chiave = std::vector<std::uint8_t>;
    using Diagnosi = std::function<void(std::function<void(int, const DiagnosticResult&)> onUpdate,
                                        std::function<void(const std::vector<DiagnosticResult>&)> onComplete)>;

    // What the engine works with. Each field left empty takes the
    // process's own by create(); tests hand in fakes and a driven clock.
    struct Ambiente {
        Clock* clock = nullptr;
        WorkQueue* mainQueue = nullptr;
        ReceiverMachine machine;
        std::shared_ptr<Displays> displays;
        ServiceDirectory* directory = nullptr;
        std::shared_ptr<FinestreRicevitore> finestre;
        std::function<std::shared_ptr<PassiCollegamento>()> creaPassi;
        std::shared_ptr<PowerAssertion> power;
        std::function<bool()> preventStandby;
        VideoDecoder::BackendFactory decoderBackend;
        // The four self-checks, reported on the main queue.
        Diagnosi diagnosi;
        // The connection-lost notice, which stays after the application has
        // quit (the desktop's notifier by default); false when it could not
        // be shown (`errore` tells why).
        std::function<bool(const std::string& title, const std::string& body, std::string& errore)> avviso;
        std::function<void()> termina;
        std::function<std::optional<std::string>()> filtri;
        std::function<bool()> tindro;
        std::function<std::string()> versione;
        // The application's own menu, and the start window while the
        // session stays open (from the delegate).
        std::function<void(std::function<void()> suDisconnetti)> installaMenuApp;
        std::function<void()> apriFinestraPrincipale;
        // The session's sound; the engine fills what is empty: its main
        // queue and clock, a player sharing the audio port with the Wi-Fi
        // sink, and the sink, both under `machine`'s policy.
        AmbienteAudioRicevitore audio;
    };

    // Without an environment nothing is built: a stand-in for tests of
    // what holds an engine.
    ReceiverEngine();
    static std::shared_ptr<ReceiverEngine> create(Ambiente ambiente);
    ~ReceiverEngine() override;
    ReceiverEngine(const ReceiverEngine&) = delete;
    ReceiverEngine& operator=(const ReceiverEngine&) = delete;

    // The drawing verdict of the last seconds, drawn and decoded per second.
    std::function<void(bool affanno, int disegnati, int decodificati)> suRitmoSchermo;
    // The running session's audio key.
    std::function<std::optional<Chiave>()> chiaveAudio;
    // The running session's peer address, the stream's only source; none
    // for a start of its own, which takes the first valid sender.
    std::function<std::optional<std::string>()> sorgenteSessione;
    // The sender has been silent past the limit, or a session's sender sent
    // nothing within the first wait. Without it the engine shows its own
    // notice and quits; a start of its own that waited in vain offers the
    // self-check, cancel and retry either way.
    std::function<void()> onConnessionePersa;
    // The run's first datagram from its sender, on the main queue.
    std::function<void()> suPrimoPacchetto;
    std::function<void()> onShowTutorial;
    // Keeps the steps bar hidden until an error.
    bool finestrellaNascosta = false;

    void start() override;
    void stop() override;
    // start(), logged as an automatic start.
    virtual void startAutoConnect();
    // Leaves the receiver role.
    void exitMode();
    // The tray's settings entry: the start window, the session kept.
    void openSettings();

    // The pipeline of one run; Retry runs it again.
    void startPipeline();
    void stopPipeline();

    // The datagram path, on the receive queue.
    void handlePacket(std::span<const std::uint8_t> datagram);

    // The timers' work, on the main queue.
    void sendAck();
    void checkConnection();
    void senderTimedOut();
    void checkRhythm();
    void watchNetwork();
    void updateListeningStatus();
    void runDiagnostics();
    // On the receive queue, when the reassembler drops incomplete frames.
    void requestKeyframe();
    // On the main queue, for a picture that did not decode whole: only a
    // keyframe mends it, whatever the loss.
    void requestKeyframeForBrokenPicture();

    // The display beat's work.
    void renderTick();
    HUDStats stats() const;

    // Readers for the application and tests.
    bool firstPacketReceived() const { return firstPacketReceived_.load(); }
    bool pipelineRunning() const;
    int keyframeRichiesti() const;
    std::int64_t decodedTotal() const { return decodedTotal_.load(); }
    std::uint16_t porta() const;
    const std::shared_ptr<UDPReceiver>& receiver() const;
    PassiCollegamento* passi() const;
    // Kept across runs while the session key stays the same.
    const std::shared_ptr<AudioDelRicevitore>& audioDelRicevitore() const;

    // The five step labels.
    static std::vector<std::string> receiverSteps();

    struct Stato;

protected:
    explicit ReceiverEngine(Ambiente ambiente);

private:
    void setUp();
    void log(const std::string& text) const;
    void onFirstPacket();
    void markStreamActive();
    void connectionLost(int secondi);
    void showConnectionLostNotice(int secondi);
    void reportDecodeFailure(const std::string& codec, std::int32_t status, int w, int h);
    void handleCursorPacket(std::span<const std::uint8_t> datagram);
    void logCursorSprites();
    void onDecoded(std::shared_ptr<const PixelBuffer> picture);
    // One request, at most every 0.5 s, `motivo` in its log line.
    void chiediKeyframe(const std::string& motivo);
    void setStatus(const std::string& testo);
    void mostraPassi();
    void avviaTimer();
    void tieniSveglio();
    void lasciaDormire();
    std::vector<std::pair<std::string, std::string>> activeInterfaces() const;
    std::weak_ptr<ReceiverEngine> debole() { return weak_from_this(); }

    std::unique_ptr<Stato> s_;
    std::atomic<bool> firstPacketReceived_{false};
    std::atomic<std::int64_t> decodedTotal_{0};
    // Width in the high 32 bits, height in the low: one value across threads.
    std::atomic<std::uint64_t> lastDecodedSize_{0};
    // -1: none.
    std::atomic<std::int64_t> lastCursorSpriteId_{-1};
};

} // namespace orvanto
