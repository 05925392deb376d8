#pragma once

#include "foundation/RoleEngine.hpp"
#include "foundation/network/NetworkInterfaceInfo.hpp"
#include "foundation/network/NetworkPreferences.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "sender/BarraDiStato.hpp"
#include "sender/FinestraSessione.hpp"
#include "sender/SchermoDellaSessione.hpp"
#include "sender/pipeline/BonjourBrowser.hpp"
#include "sender/pipeline/EncoderProfile.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

class AudioDiSessione;
class InterfaceInfo;
class MotoreSchermo;
class PassiCollegamento;
class RitornoDopoStop;
class ScreenCapture;
class UDPSender;
class VirtualDisplay;
class WorkQueue;

namespace prova {
class SenderEngineProva;
}

// The sender role: checks the start, finds a receiver, tries its addresses
// in turn over UDP, confirms the one that answers and hands it to the
// session's screen (SchermoDellaSessione), watches the acknowledgements,
// and tears the session down when they stop, when the user ends it, or when
// the role stops.
//
// Main queue only, and held in a shared_ptr: every closure it hands out
// holds it weakly. Every start, session end, stop and tear-down raises the
// session generation; work of an older one gives up.
class SenderEngine : public RoleEngine,
                     public std::enable_shared_from_this<SenderEngine>,
                     private SchermoDellaSessione::Motore {
public:
    // A warning with one button, modal but not waited for: the engine goes
    // on once the user closes it.
    struct Avviso {
        std::string titolo;
        std::string messaggio;
        std::string bottone;
    };

    // Everything the engine opens comes from here. Empty factories take the
    // machine's own stage; empty windows, alerts and menus do nothing.
    struct Ambiente {
        WorkQueue* mainQueue = nullptr;              // MainQueue::shared()
        Clock* clock = nullptr;                      // the queue's clock
        const InterfaceInfo* interfacce = nullptr;   // InterfaceInfo::system()
        MotoreSchermo* schermo = nullptr;            // MotoreSchermo::condiviso()
        RitornoDopoStop* ritorno = nullptr;          // RitornoDopoStop::condiviso()

        std::function<std::shared_ptr<UDPSender>()> creaSender;
        std::function<std::unique_ptr<BonjourBrowser>()> creaBrowser;
        std::function<std::shared_ptr<ScreenCapture>()> creaCapture;
        std::function<std::shared_ptr<VirtualDisplay>()> creaVirtualDisplay;
        std::function<std::unique_ptr<SchermoDellaSessione>(SchermoDellaSessione::Motore&)> creaSchermo;

        std::function<std::unique_ptr<BarraDiStato>()> creaBarra;
        std::function<std::unique_ptr<FinestraSessione>()> creaFinestra;
        std::function<std::shared_ptr<PassiCollegamento>()> creaPassi;
        // `chiuso` runs once the user closed the warning.
        std::function<void(const Avviso&, std::function<void()> chiuso)> avviso;
        // The main menu, with the disconnect shortcut when one is given.
        std::function<void(std::function<void()>)> installaMenuApp;
        std::function<void()> mostraAbout;
        std::function<void()> mostraDiagnostica;
        std::function<void()> mostraGuida;

        // Nothing that reaches the machine: no socket is opened, no
        // directory, X server or display host is asked. For engines that
        // only stand in for the real one.
        static Ambiente inerte();
    };

    // A receiver address still to be tried.
    struct Candidato {
        std::string ip;
        NetworkInterfaceKind kind = NetworkInterfaceKind::unknown;
        int port = 0;
        bool operator==(const Candidato&) const = default;
    };

    static constexpr double heartbeatIntervalSec = 0.8;
    static constexpr double ackTimeoutSec = 4;
    static constexpr double attesaPrimaConnessioneSec = 15;
    static constexpr double failoverTimeoutSec = 3;
    static constexpr double reconnectMaxBackoff = 30;
    static constexpr double timeoutScopertaSec = 60;
    // Route errors of one session that end it.
    static constexpr std::uint64_t erroriDiRottaFatali = 60;

    SenderEngine();
    explicit SenderEngine(Ambiente ambiente);
    ~SenderEngine() override;
    SenderEngine(const SenderEngine&) = delete;
    SenderEngine& operator=(const SenderEngine&) = delete;

    std::function<void()> onShowRolePickerRequested;

    void start() override;
    void stop() override;

    // The role's start and at once the session window's start check.
    virtual void avvioAutomatico();
    bool pipelineStarted() const override;
    // The virtual display's number while it is active.
    virtual std::optional<std::uint32_t> displayIDAttivo() const;
    virtual void sceltaAudioCambiata(const std::string& dispositivo);
    virtual bool chiediCambioDensita(double densita);
    virtual bool applicaFotogrammiDelloSchermo(int fotogrammi);

    void mainMenuAboutClicked();
    void mainMenuDiagnosticsClicked();
    void mainMenuTutorialClicked();

    // "[time] [SenderEngine] text".
    void registra(const std::string& testo) override;

    BarraDiStato* statusBar() { return statusBar_.get(); }

private:
    friend class prova::SenderEngineProva;

    // Discovery and candidates.
    void preflight(const NetworkPreferences& prefs, const VirtualDisplayConfig& config);
    void riprovaScoperta();
    void avviaScoperta();
    void riceviTrovati(const std::vector<BonjourBrowser::FoundReceiver>& trovati, std::optional<bool> hevc);
    void scopertaScaduta();
    void provaCandidato();
    std::string ipLocalePerTipo(NetworkInterfaceKind tipo) const;
    // The delay before discovery for a retry count.
    static double ritardoScoperta(int tentativo);

    // The pipeline on one candidate and its monitor.
    void startPipeline(const std::string& destinazione);
    void rottaIrraggiungibile(std::uint64_t conto);
    void controllaConnessione();
    void avviaSchermo(const std::string& destinazione);
    void inviaBattito();
    void aggiornaStato();
    void nessunaRisposta();

    // Tear-downs.
    void fineSessione() override;
    void tornaAllElenco();
    void interrompiTrasmissione() override;
    void ricevitoreIrraggiungibile();
    void schermoPerso();
    void schermoRicreato(std::uint32_t displayID);
    // What every tear-down does to the link: a new session generation, the
    // monitor off, the pipeline down before the session's parts go (so the
    // frame path makes nothing for it), the UDP sender closed, no destination.
    void chiudiCollegamento(SchermoDellaSessione::Fine fine);
    void dimenticaCandidati();
    void finisciAudio();

    // What the session's screen borrows.
    WorkQueue& mainQueue() override { return *ambiente_.mainQueue; }
    Clock& clock() override { return *ambiente_.clock; }
    MotoreSchermo& motoreSchermo() override { return *ambiente_.schermo; }
    UDPSender& sender() override { return *sender_; }
    PacketFramer& framer() override { return framer_; }
    const std::shared_ptr<VirtualDisplay>& virtualDisplay() override { return virtualDisplay_; }
    const std::shared_ptr<ScreenCapture>& capture() override { return capture_; }
    std::uint64_t sessioneCorrente() const override { return sessioneCorrente_; }
    std::string connectedDestIP() const override { return connectedDestIP_; }
    bool captureStarted() const override { return captureStarted_; }
    std::shared_ptr<const std::atomic<bool>> segnalePipeline() const override { return pipelineStarted_; }
    PassiCollegamento* passi() override { return passi_.get(); }
    FinestraSessione* launchWindow() override { return launchWindow_.get(); }
    std::optional<std::string> sorgenteVideo() const override { return sorgenteVideo_; }
    EncoderProfile currentEncoderProfile() const override { return currentEncoderProfile_; }
    std::optional<VirtualDisplayConfig> configSchermoRichiesta() const override { return configSchermoRichiesta_; }
    void impostaConfigSchermoRichiesta(std::optional<VirtualDisplayConfig> config) override {
        configSchermoRichiesta_ = std::move(config);
    }
    void catturaAvviata(bool avviata, const std::string& destinazione) override;
    void fallimentoEncoder() override;
    void catturaFermataDalSistema() override;

    void installaTimer(std::optional<DispatchTimer>& timer, double secondi, void (SenderEngine::*corpo)());
    // Runs `azione` on the main queue after `secondi` while the engine lives.
    void dopo(double secondi, std::function<void(SenderEngine&)> azione);
    void subito(std::function<void(SenderEngine&)> azione);
    void comandoUtente(const std::string& riga, const std::string& motivo);
    void fallimentoScoperta();
    void avviaAudioDiSessione(const std::string& destinazione);
    void mostraConnessoA(const std::string& destinazione);
    void lasciaOTogliSchermo(const std::string& motivo);
    void fermaCattura();
    void azzeraCodecDiSessione();
    bool dispositivoIOS() const;
    double secondiDa(Clock::TimePoint istante) const;

    // What the encoder's chain and the send queue reach of the engine, under
    // a lock, so that they never hold the engine itself (its last reference
    // must go on the main queue); emptied when the engine goes.
    struct Porta;

    Ambiente ambiente_;
    std::shared_ptr<Porta> porta_;
    std::shared_ptr<ScreenCapture> capture_;
    PacketFramer framer_;
    std::shared_ptr<UDPSender> sender_;
    std::unique_ptr<BonjourBrowser> bonjourBrowser_;
    std::unique_ptr<BarraDiStato> statusBar_;
    std::shared_ptr<VirtualDisplay> virtualDisplay_;
    std::unique_ptr<SchermoDellaSessione> schermo_;

    bool virtualDisplayHandlersWired_ = false;
    // Written on the main queue; the frame path reads it on the capture
    // queue and may outlive the engine.
    const std::shared_ptr<std::atomic<bool>> pipelineStarted_ = std::make_shared<std::atomic<bool>>(false);
    bool captureStarted_ = false;
    std::uint64_t sessioneCorrente_ = 0;
    bool framerWired_ = false;
    int reconnectAttempt_ = 0;
    std::string connectedDestIP_ = "—";
    NetworkInterfaceKind connectedDestKind_ = NetworkInterfaceKind::unknown;
    std::shared_ptr<AudioDiSessione> audioDiSessione_;
    std::optional<std::string> sorgenteVideo_;
    std::optional<DispatchTimer> statsTimer_;
    std::optional<DispatchTimer> heartbeatTimer_;
    std::optional<DispatchTimer> connectionMonitorTimer_;
    std::optional<VirtualDisplayConfig> configSchermoRichiesta_;
    bool creazioneSchermoTentata_ = false;
    bool avvisoAutorizzazioneMostrato_ = false;
    bool autoRestartInFlight_ = false;
    std::vector<Candidato> pendingCandidates_;
    // The receiver's addresses of this discovery: the sources whose
    // acknowledgements count, beside the destination.
    std::vector<std::string> indirizziAnnunciati_;
    bool candidatoGiaRiprovato_ = false;
    NetworkInterfaceKind currentCandidateKind_ = NetworkInterfaceKind::unknown;
    std::optional<Clock::TimePoint> currentCandidateStartedAt_;
    std::string currentCandidateLabel_ = "?";
    EncoderProfile currentEncoderProfile_;
    std::unique_ptr<FinestraSessione> launchWindow_;
    std::shared_ptr<PassiCollegamento> passi_;
    bool tornandoAllElenco_ = false;
    // Route errors since the pipeline started, and which start they count for.
    std::uint64_t erroriDiRotta_ = 0;
    std::uint64_t aperture_ = 0;
};

} // namespace orvanto
