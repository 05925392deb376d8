#include "receiver/ReceiverEngine.hpp"

#include "audio/AudioDelRicevitore.hpp"
#include "diagnostics/FiltriDiRete.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/AppEdition.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/Decimale.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "foundation/PreferencesStore.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "foundation/network/NomiCollegamento.hpp"
#include "foundation/stream/CursorOverlayConfig.hpp"
#include "foundation/stream/CursorPacket.hpp"
#include "foundation/stream/CursorSpritePayload.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/cursorimage/CursorImage.hpp"
#include "platform/cursorimage/CursorPng.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/log/Log.hpp"
#include "platform/notifications/Notifier.hpp"
#include "platform/session/PowerAssertion.hpp"
#include "receiver/pipeline/BonjourPublisher.hpp"
#include "receiver/pipeline/CursorOverlay.hpp"
#include "receiver/DiagnosticCheck.hpp"
#include "receiver/pipeline/DisplayWindowCore.hpp"
#include "receiver/pipeline/FramePresentationGate.hpp"
#include "receiver/pipeline/LaunchStatusSetting.hpp"
#include "receiver/pipeline/LatestPixelBufferSlot.hpp"
#include "receiver/pipeline/MetalRenderer.hpp"
#include "receiver/pipeline/NotiziaStatistica.hpp"
#include "receiver/pipeline/PacketReassembler.hpp"
#include "receiver/pipeline/PozzoWiFi.hpp"
#include "receiver/pipeline/PresentationTick.hpp"
#include "receiver/pipeline/ReceiverConfig.hpp"
#include "receiver/pipeline/RiproduzioneSullaPorta.hpp"
#include "receiver/pipeline/UDPReceiver.hpp"
#include "receiver/pipeline/UDPReceiverError.hpp"
#include "screen/PassiCollegamento.hpp"
#include "screen/RitmoSchermo.hpp"
#include "virtualdisplay/VirtualDisplayConfig.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace orvanto {

using namespace std::chrono_literals;
using Passo = PassiCollegamento::StepState;

namespace {

constexpr auto disconnectThreshold = 3000ms;
constexpr auto ackInterval = 800ms;
constexpr auto keyframeInterval = 500ms;
constexpr float keyframeLossLimit = 5;
constexpr auto networkMonitorInterval = 10s;
constexpr auto statisticheCursore = 5s;
constexpr int larghezzaFinestra = 1024;
constexpr int altezzaFinestra = 576;

std::string minuscolo(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::uint64_t misura(std::int64_t w, std::int64_t h) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(w)) << 32) | static_cast<std::uint32_t>(h);
}

// The display the engine shows on: the primary monitor, else the first.
std::optional<DisplayInfo> principale(const std::vector<DisplayInfo>& monitor) {
    for (const auto& m : monitor)
        if (m.primary) return m;
    if (monitor.empty()) return std::nullopt;
    return monitor.front();
}

std::vector<DisplayInfo> elenca(Displays* displays) {
    if (!displays) return {};
    try {
        return displays->list();
    } catch (const DisplaysError&) {
        return {};
    }
}

// The largest preset strictly smaller than w × h in both sides, if any.
std::optional<std::pair<int, int>> misuraSuggerita(int w, int h) {
    std::vector<std::pair<int, int>> misure;
    for (const auto& preset : VirtualDisplayConfig::Preset::allCases()) {
        if (preset == VirtualDisplayConfig::Preset::custom) continue;
        const auto mode = preset.mode();
        misure.emplace_back(static_cast<int>(mode.width), static_cast<int>(mode.height));
    }
    std::stable_sort(misure.begin(), misure.end(), [](auto a, auto b) { return a.first > b.first; });
    for (auto m : misure)
        if (m.first < w && m.second < h) return m;
    return std::nullopt;
}

} // namespace

struct ReceiverEngine::Stato {
    explicit Stato(Ambiente a) : ambiente(std::move(a)), clock(*ambiente.clock), main(*ambiente.mainQueue) {}

    Ambiente ambiente;
    Clock& clock;
    WorkQueue& main;

    std::shared_ptr<UDPReceiver> receiver;
    std::unique_ptr<PozzoWiFi> pozzoWiFi;
    bool permessoWiFiLetto = false;
    bool senzaSessioneDetto = false;
    // This run belongs to a session of the screen engine.
    bool diSessione = false;
    std::unique_ptr<PacketReassembler> reassembler;
    std::unique_ptr<BonjourPublisher> bonjourPublisher;
    std::shared_ptr<AudioDelRicevitore> audioDelRicevitore;
    std::unique_ptr<FinestreRicevitore::HUD> hud;
    std::shared_ptr<void> hudKeyMonitor;
    std::unique_ptr<FinestreRicevitore::Icona> statusBar;
    LatestPixelBufferSlot pixelSlot;
    FramePresentationGate presentationGate;
    // Per run; the beat stops before the window and the renderer go.
    std::unique_ptr<MetalRenderer> renderer;
    std::unique_ptr<FinestreRicevitore::Schermo> window;
    std::unique_ptr<FinestreRicevitore::Battito> displayLink;
    // The beat's wake for a new picture, called on the decoder's thread; set
    // before the run's first datagram can reach the decoder, and let go only
    // once the decoder has stopped.
    std::function<void()> svegliaBattito = [] {};
    std::unique_ptr<FinestreRicevitore::Copertina> disconnectOverlay;

    // Pointer bookkeeping: the receive queue's own.
    int disegniApplicati = 0;
    int disegniGiaNoti = 0;
    int disegniNonDecodificati = 0;
    int pacchettiCursoreSoloPosizione = 0;
    // Records that show the pointer: only they need a drawing.
    int pacchettiCursoreVisibili = 0;
    Clock::TimePoint ultimoLogDisegniCursore;
    NotiziaStatistica cursoreScritto;
    bool senzaDisegniScritto = false;

    std::unique_ptr<FinestreRicevitore::Diagnostica> launchStatusWindow;
    std::shared_ptr<PassiCollegamento> passi;

    std::optional<DispatchTimer> senderTimeoutTimer;
    std::optional<DispatchTimer> disconnectMonitorTimer;
    std::optional<DispatchTimer> ackTimer;
    std::optional<DispatchTimer> ritmoTimer;
    std::optional<DispatchTimer> networkMonitorTimer;

    RitmoSchermo ritmo;
    std::int64_t ritmoDecodificatiPrima = 0;
    std::int64_t ritmoDisegnatiPrima = 0;
    bool provaAffanno = false;

    std::unique_ptr<PowerAssertion::Tenuta> standbyAssertion;
    // Granted by at least one part; a hold that got nothing gives nothing back.
    bool standbyTenuto = false;

    std::mutex richiestaKeyframeLock;
    std::optional<Clock::TimePoint> ultimaRichiestaKeyframe;
    int keyframeRichiesti = 0;

    bool autoRestartInFlight = false;
    // Moves on at every start and stop of the pipeline: what a run
    // scheduled acts for that run only.
    std::uint64_t corsa = 0;
    bool pipelineInCorso = false;
    // Steps 3 and 4 wait for the 1 s mark and for the first picture decoded
    // and drawn.
    bool unSecondo = false;
    bool passo3 = false;
    bool passo4 = false;
    std::atomic<bool> primoDisegno{false};
    bool avviato = false;
    bool fermato = false;

    // Last: the decoder's queue runs closures that use what is above.
    std::unique_ptr<VideoDecoder> decoder;
};

ReceiverEngine::ReceiverEngine() = default;

ReceiverEngine::ReceiverEngine(Ambiente ambiente) {
    if (!ambiente.clock) ambiente.clock = &Clock::steady();
    if (!ambiente.mainQueue) ambiente.mainQueue = &MainQueue::shared();
    if (!ambiente.displays) ambiente.displays = std::shared_ptr<Displays>(&Displays::shared(), [](Displays*) {});
    if (!ambiente.directory) {
        static AvahiDirectory directory;
        ambiente.directory = &directory;
    }
    if (!ambiente.creaPassi)
        ambiente.creaPassi = [] { return std::make_shared<PassiCollegamento>(PassiCollegamento::Lato::schermo); };
    if (!ambiente.power) ambiente.power = PowerAssertion::system();
    if (!ambiente.preventStandby) ambiente.preventStandby = &LaunchStatusSetting::preventStandbyEnabled;
    if (!ambiente.diagnosi) ambiente.diagnosi = [main = ambiente.mainQueue](auto onUpdate, auto onComplete) {
        DiagnosticCheck::runAll(*main, std::move(onUpdate), std::move(onComplete));
    };
    if (!ambiente.avviso)
        ambiente.avviso = [](const std::string& titolo, const std::string& corpo, std::string& errore) {
            if (Notifier::condiviso()->avvisa(titolo, corpo) != Notifier::Esito::perso) return true;
            errore = "nessun server di notifiche e nessuna finestra";
            return false;
        };
    if (!ambiente.filtri) ambiente.filtri = [] { return FiltriDiRete::descrizione(); };
    if (!ambiente.tindro) ambiente.tindro = [] { return AppEdition::isTindro(); };
    if (!ambiente.versione) ambiente.versione = [] { return std::string(AppVersion::current); };

    s_ = std::make_unique<Stato>(std::move(ambiente));
    auto& s = *s_;
    auto& audio = s.ambiente.audio;
    if (!audio.principale) audio.principale = &s.main;
    if (!audio.orologio)
        audio.orologio = [clock = &s.clock] {
            return std::chrono::duration<double>(clock->now().time_since_epoch()).count();
        };
    if (!audio.creaPozzo)
        audio.creaPozzo = [main = &s.main, machine = s.ambiente.machine]() -> std::unique_ptr<PozzoPerAudio> {
            return std::make_unique<PozzoWiFi>(PozzoWiFi::Ambiente{main, machine});
        };
    if (!audio.creaRiproduzione)
        audio.creaRiproduzione = [main = &s.main, machine = s.ambiente.machine](const Crypto::SymmetricKey& chiave)
            -> std::shared_ptr<RiproduzionePerSessione> {
            return RiproduzioneSullaPorta::crea(
                chiave, {main, machine, [](const std::string& riga) { Log::line("ReceiverEngine", riga); }});
        };
    s.receiver = UDPReceiver::create({&s.clock, &s.main, s.ambiente.machine, {}});
    s.pozzoWiFi = std::make_unique<PozzoWiFi>(PozzoWiFi::Ambiente{&s.main, s.ambiente.machine});
    s.reassembler = std::make_unique<PacketReassembler>(ReceiverConfig::frameTimeoutMs(), s.clock);
    auto displays = s.ambiente.displays;
    BonjourPublisher::Ambiente annuncio{s.ambiente.machine, [displays]() -> std::optional<BonjourPublisher::SchermoPrincipale> {
                                            auto m = principale(elenca(displays.get()));
                                            if (!m) return std::nullopt;
                                            return BonjourPublisher::SchermoPrincipale{double(m->width), double(m->height), 1};
                                        }};
    s.bonjourPublisher = std::make_unique<BonjourPublisher>(*s.ambiente.directory, s.main, ReceiverConfig::listenPort(),
                                                            std::string(BonjourPublisher::defaultServiceType),
                                                            std::nullopt, std::move(annuncio));
    s.decoder = std::make_unique<VideoDecoder>(s.clock, s.ambiente.decoderBackend);
    s.ultimoLogDisegniCursore = s.clock.now();
    if (s.ambiente.finestre) {
        s.hud = s.ambiente.finestre->creaHUD();
        s.statusBar = s.ambiente.finestre->creaIcona();
    }
}

std::shared_ptr<ReceiverEngine> ReceiverEngine::create(Ambiente ambiente) {
    return std::shared_ptr<ReceiverEngine>(new ReceiverEngine(std::move(ambiente)));
}

ReceiverEngine::~ReceiverEngine() {
    // The receive and decode queues run closures on this engine until the
    // pipeline has stopped: their stop waits them out.
    if (s_) {
        s_->receiver->stop();
        s_->decoder->stop();
    }
}

void ReceiverEngine::log(const std::string& text) const { Log::line("ReceiverEngine", text); }

std::vector<std::string> ReceiverEngine::receiverSteps() {
    return {L10n::text("lsw.step.opening_udp"), L10n::text("lsw.step.publishing_bonjour"),
            L10n::text("lsw.step.waiting_sender"), L10n::text("lsw.step.decoding_video"),
            L10n::text("lsw.step.streaming_active")};
}

bool ReceiverEngine::pipelineRunning() const { return s_ && s_->pipelineInCorso; }
const std::shared_ptr<UDPReceiver>& ReceiverEngine::receiver() const { return s_->receiver; }
PassiCollegamento* ReceiverEngine::passi() const { return s_ ? s_->passi.get() : nullptr; }
const std::shared_ptr<AudioDelRicevitore>& ReceiverEngine::audioDelRicevitore() const { return s_->audioDelRicevitore; }
std::uint16_t ReceiverEngine::porta() const { return s_ ? s_->receiver->port() : 0; }

int ReceiverEngine::keyframeRichiesti() const {
    std::lock_guard lock(s_->richiestaKeyframeLock);
    return s_->keyframeRichiesti;
}

// MARK: lifecycle

void ReceiverEngine::start() {
    if (!s_ || s_->avviato) return;
    s_->avviato = true;
    s_->fermato = false;
    setUp();
    mostraPassi();
    startPipeline();
}

void ReceiverEngine::startAutoConnect() {
    if (!s_) return;
    log(std::string("🚀 Auto-connect Receiver (") +
        (s_->ambiente.tindro() ? "Tindro edition" : "avvio diretto") +
        ") → bypassa click 'Continua', avvio pipeline immediato");
    start();
}

void ReceiverEngine::mostraPassi() {
    if (s_->passi) s_->passi->mostra(receiverSteps());
}

void ReceiverEngine::setStatus(const std::string& testo) {
    if (s_->statusBar) s_->statusBar->setStatus(testo);
}

void ReceiverEngine::setUp() {
    auto& s = *s_;
    log("=== Orvanto " + s.ambiente.versione() + " — modalità Receiver ===");
    log("Config:");
    log("  Listen IP:     " + ReceiverConfig::listenIP());
    log("  Port:          " + std::to_string(ReceiverConfig::listenPort()));
    log("  Frame timeout: " + std::to_string(ReceiverConfig::frameTimeoutMs()) + " ms");

    auto debole = this->debole();
    if (s.ambiente.tindro()) {
        if (s.ambiente.finestre) s.ambiente.finestre->menuSoloEsci();
        log("📋 Main menu installato (Esci (Ctrl+Q))");
    } else {
        if (s.ambiente.installaMenuApp)
            s.ambiente.installaMenuApp([debole] {
                auto engine = debole.lock();
                if (!engine) return;
                engine->log("👆 Disconnetti dal menu dell'app (monitor)");
                if (engine->onChangeModeRequested) engine->onChangeModeRequested();
            });
        log("📋 Main menu installato (quello dell'app aperta, con Modifica e Ctrl+. nascosto)");
    }

    if (!s.statusBar && s.ambiente.finestre) s.statusBar = s.ambiente.finestre->creaIcona();
    setStatus(L10n::text("statusbar.status.starting"));
    if (s.statusBar) {
        s.statusBar->disconnectHandler = [debole] {
            auto engine = debole.lock();
            if (!engine) return;
            engine->log("👆 Disconnetti dalla barra dei menu (monitor)");
            if (engine->onChangeModeRequested) engine->onChangeModeRequested();
        };
    }

    if (s.ambiente.finestre) {
        s.launchStatusWindow = s.ambiente.finestre->creaDiagnostica();
        auto& finestra = *s.launchStatusWindow;
        finestra.onDiagnosticsRetry = [debole] {
            auto engine = debole.lock();
            if (!engine) return;
            engine->log("🔄 Riprova connessione (post-diagnostica)");
            if (engine->s_->launchStatusWindow) engine->s_->launchStatusWindow->ordinaFuori();
            engine->mostraPassi();
            engine->startPipeline();
        };
        finestra.onDiagnosticsBack = [debole] {
            auto engine = debole.lock();
            if (!engine) return;
            engine->log("↩️ Indietro dalla diagnostica → di nuovo l'errore nella barra");
            if (engine->s_->launchStatusWindow) engine->s_->launchStatusWindow->ordinaFuori();
            if (engine->s_->passi) engine->s_->passi->ripetiUltimoErrore();
        };
        finestra.onExitMode = [debole] {
            if (auto engine = debole.lock()) engine->exitMode();
        };
    }

    s.passi = s.ambiente.creaPassi();
    if (s.passi) {
        s.passi->nascostaFinoAUnErrore = finestrellaNascosta;
        s.passi->suEsci = [debole] {
            if (auto engine = debole.lock()) engine->exitMode();
        };
    }
}

void ReceiverEngine::openSettings() {
    log("👆 Impostazioni dalla barra dei menu (monitor) → finestra principale, la sessione resta aperta");
    if (s_->ambiente.apriFinestraPrincipale) s_->ambiente.apriFinestraPrincipale();
}

void ReceiverEngine::exitMode() {
    if (s_->ambiente.tindro()) {
        log("👆 Esci (Tindro) → quit app");
        if (s_->ambiente.termina) s_->ambiente.termina();
        return;
    }
    log("👆 Esci dalla modalità Receiver → finestra principale");
    if (onChangeModeRequested) onChangeModeRequested();
}

// MARK: pipeline

void ReceiverEngine::startPipeline() {
    auto& s = *s_;
    if (s.pipelineInCorso) stopPipeline();
    const auto corsa = ++s.corsa;
    s.pipelineInCorso = true;
    s.autoRestartInFlight = false;
    s.unSecondo = s.passo3 = s.passo4 = false;
    s.primoDisegno = false;
    s.cursoreScritto.azzera();
    s.senzaDisegniScritto = false;
    auto debole = this->debole();
    auto segna = [&s](int i, Passo stato) {
        if (s.passi) s.passi->segna(i, stato);
    };
    auto testo = [&s](int i, const std::string& t) {
        if (s.passi) s.passi->impostaTesto(i, t);
    };
    // No picture can be shown: step 0 fails with the drawing failure, and
    // what was built goes, so that Retry starts clean.
    auto nienteDisegno = [&] {
        testo(0, ErrorCode(ErrorCode::disegnoNonRiuscito).textWithCode(L10n::text("receiverengine.step.draw_failed")));
        segna(0, Passo::failed);
        stopPipeline();
    };

    segna(0, Passo::inProgress);
    if (s.ambiente.finestre) s.renderer = s.ambiente.finestre->creaRenderer();
    if (!s.renderer) {
        log("❌ Renderer OpenGL init FAILED. Sistema senza OpenGL? Aborting.");
        nienteDisegno();
        return;
    }

    // Sizes in points, as the windows count them, with each monitor's scale.
    auto misuraInPunti = [&s](const DisplayInfo& m) {
        const double scala = s.ambiente.finestre->scala(m);
        return std::to_string(static_cast<long long>(m.width / scala)) + "x" +
               std::to_string(static_cast<long long>(m.height / scala));
    };
    const auto monitor = elenca(s.ambiente.displays.get());
    log("Display disponibili (" + std::to_string(monitor.size()) + "):");
    for (std::size_t i = 0; i < monitor.size(); ++i) {
        const auto& m = monitor[i];
        log("  [" + std::to_string(i) + "] id=" + std::to_string(m.id) + " · " + misuraInPunti(m) +
            " · scale=" + decimale(s.ambiente.finestre->scala(m)) + "x" + (m.primary ? " ← main" : ""));
    }
    const auto schermo = principale(monitor);
    if (!schermo) {
        log("❌ Nessuno schermo principale. Aborting.");
        nienteDisegno();
        return;
    }
    log("🖥  Display target: " + misuraInPunti(*schermo) + " @ " + decimale(s.ambiente.finestre->scala(*schermo)) +
        "x scale");

    const bool windowed = ReceiverConfig::windowed();
    s.window = s.ambiente.finestre->apriSchermo(*schermo, *s.renderer, windowed, larghezzaFinestra, altezzaFinestra);
    if (!s.window) {
        log("❌ DisplayWindow non creata. Aborting.");
        nienteDisegno();
        return;
    }
    s.window->suChiusuraRichiesta([debole] {
        auto engine = debole.lock();
        if (!engine) return;
        if (engine->s_->ambiente.tindro()) {
            engine->log("👆 X sulla finestra dello schermo (Tindro) → quit app");
            if (engine->s_->ambiente.termina) engine->s_->ambiente.termina();
            return;
        }
        engine->log("👆 X sulla finestra dello schermo → RolePicker");
        if (engine->onChangeModeRequested) engine->onChangeModeRequested();
    });
    s.window->suRiallineamento([debole] {
        if (auto engine = debole.lock()) engine->s_->presentationGate.invalidate();
    });
    if (auto* overlay = s.window->cursorOverlay())
        overlay->suCambio = [debole] {
            if (auto engine = debole.lock()) engine->s_->presentationGate.invalidate();
        };
    s.window->mostraDavanti();
    log(std::string("🪟 DisplayWindow aperta · mode=") +
        (windowed ? "windowed (" + std::to_string(larghezzaFinestra) + "x" + std::to_string(altezzaFinestra) + ")"
                  : std::string("fullscreen")) +
        " · display ID=" + std::to_string(s.window->displayID()));

    if (s.hud) {
        s.hud->attach(*s.window);
        s.hud->impostaStatsProvider([debole] {
            auto engine = debole.lock();
            return engine ? engine->stats() : HUDStats{};
        });
    }
    s.disconnectOverlay = s.ambiente.finestre->creaCopertina(*s.window);
    if (s.disconnectOverlay)
        s.disconnectOverlay->suPulsante([debole] {
            auto engine = debole.lock();
            if (!engine) return;
            engine->log("👆 Riconnetti da DisconnectOverlay → quit app");
            if (engine->s_->ambiente.termina) engine->s_->ambiente.termina();
        });

    s.hudKeyMonitor = s.ambiente.finestre->tastoHUD([debole] {
        auto engine = debole.lock();
        if (!engine || !engine->s_->hud) return;
        engine->s_->hud->toggle();
        engine->log("📊 HUD toggle (Ctrl+Alt+H)");
    });
    log("📊 HUD overlay disponibile · toggle: Ctrl+Alt+H");

    if (!windowed) {
        const char* valore = std::getenv("ORVANTO_FULLSCREEN");
        if (minuscolo(valore ? valore : "on") == "off") {
            log("🪟 ORVANTO_FULLSCREEN=off → resta in window normale");
        } else {
            s.main.asyncAfter(100ms, [debole, corsa] {
                DisplayWindowCore::whenClosingDone([debole, corsa] {
                    auto engine = debole.lock();
                    if (!engine || engine->s_->corsa != corsa || !engine->s_->window) return;
                    if (!engine->s_->window->visibile()) return;
                    engine->s_->window->alternaTuttoSchermo();
                    engine->s_->presentationGate.invalidate();
                });
            });
            log("🖥  Schermo intero richiesto al window manager");
        }
    }
    log("📌 Uscita: Ctrl+Q (anche da schermo intero) · F11 esce solo dallo schermo intero");

    // The frame path. The receive and decode queues call back into this
    // engine only while the pipeline runs: stopPipeline waits them out.
    s.decoder->decodedHandler = [this](std::shared_ptr<const PixelBuffer> picture) { onDecoded(std::move(picture)); };
    s.decoder->onSetupFailed = [debole, &main = s.main](const std::string& codec, std::int32_t status,
                                                        std::int32_t w, std::int32_t h) {
        main.async([debole, codec, status, w, h] {
            if (auto engine = debole.lock()) engine->reportDecodeFailure(codec, status, w, h);
        });
    };
    s.decoder->onNeedKeyframe = [this] { requestKeyframe(); };
    // The request leaves from the main queue, where the socket closes.
    s.decoder->onImmagineGuasta = [debole, &main = s.main, reassembler = s.reassembler.get()] {
        reassembler->accettaKeyframeChiesto();
        main.async([debole] {
            if (auto engine = debole.lock()) engine->requestKeyframeForBrokenPicture();
        });
    };
    s.reassembler->onFotogrammiScartati = [this](int) { requestKeyframe(); };
    s.reassembler->frameHandler = [this](std::span<const std::uint8_t> frame, bool isKeyframe, std::uint32_t frameID) {
        s_->decoder->decode(frame, frameID);
        if (isKeyframe)
            log("🔑 frame #" + std::to_string(frameID) + " keyframe → " + std::to_string(frame.size()) +
                " bytes verso decoder");
    };

    s.displayLink = s.ambiente.finestre->creaBattito(*s.window, [debole] {
        if (auto engine = debole.lock()) engine->renderTick();
    });
    if (!s.displayLink) {
        log("❌ DisplayLinkController init FAILED.");
        nienteDisegno();
        return;
    }
    s.svegliaBattito = s.displayLink->sveglia();
    s.displayLink->start();

    const auto sorgente = sorgenteSessione ? sorgenteSessione() : std::nullopt;
    s.diSessione = sorgente.has_value();
    if (sorgente)
        log("🔒 Flusso accettato solo da " + *sorgente + ", il Mac della sessione");
    else if (!std::exchange(s.senzaSessioneDetto, true))
        log("ℹ️ Receiver senza sessione abbinata: accetta il primo Sender valido");
    s.receiver->impostaSorgenteDiSessione(sorgente);
    try {
        s.receiver->start(ReceiverConfig::listenIP(), ReceiverConfig::listenPort(),
                          [this](std::span<const std::uint8_t> datagram) { handlePacket(datagram); });
    } catch (const UDPReceiverError& errore) {
        log(std::string("❌ Receiver start FAILED: ") + errore.what());
        log("Probabili cause: bridge0 non attivo, IP " + ReceiverConfig::listenIP() + " non locale,");
        log("porta " + std::to_string(ReceiverConfig::listenPort()) + " già occupata. Verifica con `ip addr` e `ss -ulpn`.");
        const bool senzaIndirizzo =
            errore.caso() == UDPReceiverError::Case::bindFailed && errore.errorNumber() == EADDRNOTAVAIL;
        const ErrorCode codice = senzaIndirizzo ? ErrorCode::noNetworkInterface : ErrorCode::portUnavailable;
        RiepilogoSessione::condiviso().registraAvviso(codice, errore.what());
        log("❌ [" + std::string(codice.code()) + "] Ascolto di rete non avviato");
        testo(0, codice.textWithCode(L10n::text(senzaIndirizzo ? "receiverengine.step.udp.no_address"
                                                               : "receiverengine.step.udp.failed")));
        segna(0, Passo::failed);
        return;
    }

    log("✅ Pipeline pronta. In attesa pacchetti dal Sender...");
    testo(0, L10n::text("lsw.step.udp_opened"));
    segna(0, Passo::completed);
    segna(1, Passo::inProgress);
    updateListeningStatus();

    s.networkMonitorTimer.reset();
    const auto interfacce = activeInterfaces();
    if (interfacce.empty()) {
        log("🌐 NetworkMonitor: ATTIVO · 0 interfacce di rete attive. Receiver in attesa, ma il Sender non potrà "
            "trovarlo finché non colleghi TB/Ethernet/Wi-Fi.");
    } else {
        std::string voci;
        for (const auto& [tipo, ip] : interfacce) voci += (voci.empty() ? "" : ", ") + tipo + "=" + ip;
        log("🌐 NetworkMonitor: ATTIVO · interfacce attive: [" + voci + "] · re-check ogni 10s");
    }
    s.networkMonitorTimer.emplace(s.main, networkMonitorInterval, [debole] {
        if (auto engine = debole.lock()) engine->watchNetwork();
    });

    s.pozzoWiFi->log = [debole](const std::string& riga) {
        if (auto engine = debole.lock()) engine->log(riga);
    };
    if (!s.permessoWiFiLetto) {
        PozzoWiFi::rileggiPermesso(s.ambiente.machine);
        s.permessoWiFiLetto = true;
    }
    s.pozzoWiFi->avvia(ReceiverConfig::listenPort());

    // Only a whole key makes one.
    std::optional<Crypto::SymmetricKey> chiave;
    if (const auto byte = chiaveAudio ? chiaveAudio() : std::nullopt; byte && byte->size() == Crypto::keySize) {
        chiave.emplace();
        std::copy(byte->begin(), byte->end(), chiave->begin());
    }
    s.audioDelRicevitore =
        AudioDelRicevitore::perChiave(chiave, s.audioDelRicevitore, s.ambiente.audio, [debole](const std::string& riga) {
            if (auto engine = debole.lock()) engine->log(riga);
        });
    std::uint16_t portaAudio = 0;
    if (s.audioDelRicevitore) portaAudio = s.audioDelRicevitore->avvia().value_or(0);
    s.bonjourPublisher->portaAudio = portaAudio;
    s.bonjourPublisher->start();

    s.main.asyncAfter(1s, [debole, corsa] {
        auto engine = debole.lock();
        if (!engine || engine->s_->corsa != corsa) return;
        if (auto& passi = engine->s_->passi) {
            passi->impostaTesto(1, L10n::text("lsw.step.bonjour_published"));
            passi->segna(1, Passo::completed);
            passi->segna(2, Passo::inProgress);
        }
        engine->updateListeningStatus();
    });

    avviaTimer();
}

void ReceiverEngine::avviaTimer() {
    auto& s = *s_;
    auto debole = this->debole();
    const double attesa = ReceiverConfig::senderTimeoutSec();
    log("⏱  Timeout Sender impostato a " + std::to_string(static_cast<long long>(attesa)) + "s");
    s.senderTimeoutTimer.reset();
    s.senderTimeoutTimer.emplace(
        s.main, std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(attesa)),
        [debole] {
            if (auto engine = debole.lock()) engine->senderTimedOut();
        },
        DispatchTimer::Repeat::once);
    s.autoRestartInFlight = false;
    s.disconnectMonitorTimer.reset();
    s.disconnectMonitorTimer.emplace(s.main, 1s, [debole] {
        if (auto engine = debole.lock()) engine->checkConnection();
    });
    s.ackTimer.reset();
    s.ackTimer.emplace(s.main, ackInterval, [debole] {
        if (auto engine = debole.lock()) engine->sendAck();
    });
    s.ritmo.azzera();
    s.ritmoDecodificatiPrima = s.decoder->decodedCount();
    s.ritmoDisegnatiPrima = s.renderer ? s.renderer->totalFramesRendered() : 0;
    s.provaAffanno = PreferencesStore::boolean("ORVANTO_PROVA_AFFANNO", "ricevitore.provaAffanno", false);
    s.ritmoTimer.reset();
    s.ritmoTimer.emplace(s.main, 1s, [debole] {
        if (auto engine = debole.lock()) engine->checkRhythm();
    });
}

void ReceiverEngine::stopPipeline() {
    auto& s = *s_;
    ++s.corsa;
    s.pipelineInCorso = false;
    s.pozzoWiFi->ferma();
    if (s.audioDelRicevitore) s.audioDelRicevitore->ferma();
    s.bonjourPublisher->portaAudio = 0;

    s.senderTimeoutTimer.reset();
    s.disconnectMonitorTimer.reset();
    s.ackTimer.reset();
    s.ritmoTimer.reset();
    s.networkMonitorTimer.reset();

    lasciaDormire();

    s.bonjourPublisher->stop();
    // Ends the sender lock too; waits out a running read.
    s.receiver->stop();
    if (s.displayLink) s.displayLink->stop();
    s.displayLink.reset();
    s.decoder->stop();
    s.svegliaBattito = [] {};
    s.reassembler->reset();
    // With the beat and the decoder still: the next run starts with nothing
    // to show, never the last picture of this one.
    s.pixelSlot.clear();
    s.presentationGate.reset();

    if (s.window) {
        if (s.window->inTuttoSchermo()) s.presentationGate.invalidate();
        s.window->chiudi(4s);
    }
    s.disconnectOverlay.reset();
    s.window.reset();
    s.renderer.reset();

    s.hudKeyMonitor.reset();
    firstPacketReceived_ = false;
    decodedTotal_ = 0;
    lastDecodedSize_ = 0;
}

void ReceiverEngine::stop() {
    if (!s_ || s_->fermato) return;
    auto& s = *s_;
    s.fermato = true;
    lastCursorSpriteId_ = -1;
    log("Stopping Receiver engine…");
    stopPipeline();
    if (s.launchStatusWindow) s.launchStatusWindow->ordinaFuori();
    s.launchStatusWindow.reset();
    if (s.passi) s.passi->chiudi();
    s.passi.reset();
    if (s.statusBar) s.statusBar->remove();
    s.statusBar.reset();
    if (s.ambiente.finestre) s.ambiente.finestre->togliMenu();
    s.avviato = false;
}

// MARK: first datagram

void ReceiverEngine::onFirstPacket() {
    auto& s = *s_;
    if (!s.pipelineInCorso || !firstPacketReceived_) return;
    auto& riepilogo = RiepilogoSessione::condiviso();
    riepilogo.impostaRuolo("Mac-monitor (riceve lo schermo)");
    riepilogo.contaConnessione();
    if (auto m = principale(elenca(s.ambiente.displays.get())))
        riepilogo.impostaSchermo("pannello " + std::to_string(m->width) + "×" + std::to_string(m->height) + " pixel");
    log("🎯 Primo packet ricevuto — Sender collegato!");
    s.senderTimeoutTimer.reset();
    tieniSveglio();
    if (s.passi) {
        s.passi->impostaTesto(2, L10n::text("lsw.step.sender_connected"));
        s.passi->segna(2, Passo::completed);
        s.passi->segna(3, Passo::inProgress);
    }
    setStatus(L10n::text("receiverengine.status.connected_to_sender"));
    if (suPrimoPacchetto) suPrimoPacchetto();
    auto debole = this->debole();
    const auto corsa = s.corsa;
    s.main.asyncAfter(1s, [debole, corsa] {
        auto engine = debole.lock();
        if (!engine || engine->s_->corsa != corsa) return;
        engine->markStreamActive();
        engine->s_->main.asyncAfter(2500ms, [debole, corsa] {
            auto engine = debole.lock();
            if (!engine || engine->s_->corsa != corsa || !engine->s_->window) return;
            engine->log("🖥  Attivo DisplayWindow a schermo intero (in primo piano)");
            engine->s_->ambiente.finestre->attivaApplicazione();
            engine->s_->window->mostraDavanti();
        });
    });
}

void ReceiverEngine::markStreamActive() {
    auto& s = *s_;
    if (!s.pipelineInCorso) return;
    s.unSecondo = true;
    if (!s.passo3 && decodedTotal_ > 0) {
        s.passo3 = true;
        if (s.passi) {
            s.passi->impostaTesto(3, L10n::text("lsw.step.decoder_initialized"));
            s.passi->segna(3, Passo::completed);
            s.passi->segna(4, Passo::inProgress);
        }
    }
    if (s.passo3 && !s.passo4 && s.primoDisegno) {
        s.passo4 = true;
        if (s.passi) {
            s.passi->impostaTesto(4, L10n::text("lsw.step.stream_active"));
            s.passi->segna(4, Passo::completed);
            s.passi->collegato(1.5);
        }
    }
}

void ReceiverEngine::tieniSveglio() {
    auto& s = *s_;
    const bool tenere = s.ambiente.tindro() || (s.ambiente.preventStandby ? s.ambiente.preventStandby() : true);
    if (!tenere) {
        log("ℹ️ Toggle 'Mantieni il computer sveglio' disattivato dall'utente — standby di sistema normale rispettato");
        return;
    }
    if (s.standbyAssertion || !s.ambiente.power) return;
    auto debole = this->debole();
    s.standbyAssertion = s.ambiente.power->tieni(
        "Orvanto sta ricevendo lo stream del display esteso", s.main, [debole](const PowerAssertion::Esito& esito) {
            auto engine = debole.lock();
            if (!engine) return;
            engine->s_->standbyTenuto = esito.tenuto;
            if (esito.tenuto)
                engine->log("🌙 Standby impedito: inibitori creati (" + esito.dettaglio + ")");
            else
                engine->log("⚠️ Impossibile impedire lo standby (" + esito.dettaglio + ")");
        });
}

void ReceiverEngine::lasciaDormire() {
    auto& s = *s_;
    if (!s.standbyAssertion) return;
    s.standbyAssertion.reset();
    if (s.standbyTenuto) log("🌙 Standby ripristinato: inibitori rilasciati");
    s.standbyTenuto = false;
}

// MARK: datagrams and frames

void ReceiverEngine::handlePacket(std::span<const std::uint8_t> datagram) {
    const auto header = PacketHeader::fromData(datagram);
    if (header && header->isCursor()) {
        if (CursorOverlayConfig::isEnabled()) handleCursorPacket(datagram);
    } else {
        s_->reassembler->ingest(datagram);
    }
    // Only what sets or passes the sender lock marks the session: a stray
    // or an acknowledgement-shaped datagram must not start one.
    if (!header || header->isAck() || header->wantsKeyframe()) return;
    if (!firstPacketReceived_.exchange(true)) {
        s_->main.async([debole = debole()] {
            if (auto engine = debole.lock()) engine->onFirstPacket();
        });
    }
}

void ReceiverEngine::handleCursorPacket(std::span<const std::uint8_t> datagram) {
    auto& s = *s_;
    constexpr std::size_t header = OrvantoConstants::headerSize;
    if (datagram.size() < header + CursorPacket::size) return;
    const auto payload = datagram.subspan(header);
    const auto packet = CursorPacket::fromData(payload.first(CursorPacket::size));
    if (!packet) return;

    std::shared_ptr<const CursorPixels> immagine;
    std::optional<CursorSpritePayload> sprite;
    if (packet->visible) ++s.pacchettiCursoreVisibili;
    if (payload.size() <= CursorPacket::size) {
        ++s.pacchettiCursoreSoloPosizione;
    } else if (!(sprite = CursorSpritePayload::fromData(payload.subspan(CursorPacket::size)))) {
        ++s.disegniNonDecodificati;
    } else if (static_cast<std::int64_t>(sprite->id) == lastCursorSpriteId_) {
        ++s.disegniGiaNoti;
    } else {
        constexpr auto limiti = CursorSpritePayload::limits;
        if (auto pixels = CursorPng::decode(sprite->png, {limiti.pngBytes(), limiti.pixelBytes})) {
            lastCursorSpriteId_ = sprite->id;
            ++s.disegniApplicati;
            immagine = std::make_shared<const CursorPixels>(std::move(*pixels));
        } else {
            ++s.disegniNonDecodificati;
        }
    }
    logCursorSprites();

    s.main.async([debole = debole(), immagine, sprite, packet = *packet] {
        auto engine = debole.lock();
        if (!engine || !engine->s_->window) return;
        auto* overlay = engine->s_->window->cursorOverlay();
        if (!overlay) return;
        if (immagine)
            overlay->applySprite(immagine, sprite->pointW, sprite->pointH, sprite->hotSpotX, sprite->hotSpotY);
        overlay->update(packet);
    });
}

void ReceiverEngine::logCursorSprites() {
    auto& s = *s_;
    const auto now = s.clock.now();
    if (now - s.ultimoLogDisegniCursore < statisticheCursore) return;
    s.ultimoLogDisegniCursore = now;
    const int totale = s.disegniApplicati + s.disegniGiaNoti + s.disegniNonDecodificati;
    if (totale == 0 && s.pacchettiCursoreSoloPosizione == 0) return;
    // A pointer away from this screen comes as hidden records, which carry
    // no drawing: only a shown pointer without any is missing them.
    const bool senzaDisegni = totale == 0 && s.pacchettiCursoreVisibili > 0;
    // The same traffic as last said is nothing new; unreadable drawings are.
    const bool notizia = s.cursoreScritto.nuova({double(s.pacchettiCursoreSoloPosizione), double(totale)}) ||
                         senzaDisegni != std::exchange(s.senzaDisegniScritto, senzaDisegni) ||
                         s.disegniNonDecodificati > 0;
    if (notizia)
        log("🖱 cursore: " + std::to_string(s.pacchettiCursoreSoloPosizione) + " posizioni, " +
            std::to_string(totale) + " disegni ricevuti (" + std::to_string(s.disegniApplicati) + " applicati, " +
            std::to_string(s.disegniGiaNoti) + " già noti" +
            (s.disegniNonDecodificati > 0 ? ", ⚠️ " + std::to_string(s.disegniNonDecodificati) + " ILLEGGIBILI" : "") +
            ")" + (senzaDisegni ? " — ⚠️ nessun disegno: l'altro Mac non li sta mandando, o si perdono per strada" : ""));
    s.disegniApplicati = s.disegniGiaNoti = s.disegniNonDecodificati = s.pacchettiCursoreSoloPosizione = 0;
    s.pacchettiCursoreVisibili = 0;
}

void ReceiverEngine::onDecoded(std::shared_ptr<const PixelBuffer> picture) {
    const auto prima = decodedTotal_++;
    const std::int64_t w = picture->width();
    const std::int64_t h = picture->height();
    const auto vecchia = lastDecodedSize_.load();
    if (vecchia != misura(w, h)) {
        log("📺 Decoded resolution change: " + std::to_string(w) + "x" + std::to_string(h) + " (era " +
            std::to_string(vecchia >> 32) + "x" + std::to_string(vecchia & 0xFFFFFFFF) + ")");
        lastDecodedSize_ = misura(w, h);
    }
    s_->pixelSlot.store(std::move(picture));
    s_->svegliaBattito();
    if (prima == 0)
        s_->main.async([debole = debole()] {
            if (auto engine = debole.lock(); engine && engine->s_->unSecondo) engine->markStreamActive();
        });
}

void ReceiverEngine::renderTick() {
    auto& s = *s_;
    if (!s.renderer || !s.window) return;
    presentationTick(s.pixelSlot, s.presentationGate, *s.renderer, s.window->superficie(), s.clock);
    if (s.renderer->totalFramesRendered() > 0 && !s.primoDisegno.exchange(true))
        s.main.async([debole = debole()] {
            if (auto engine = debole.lock(); engine && engine->s_->unSecondo) engine->markStreamActive();
        });
}

HUDStats ReceiverEngine::stats() const {
    const auto& s = *s_;
    const auto size = lastDecodedSize_.load();
    return {s.decoder->decodedCount(),
            s.decoder->lastMeasuredFps(),
            {static_cast<std::int64_t>(size >> 32), static_cast<std::int64_t>(size & 0xFFFFFFFF)},
            s.reassembler->totalFramesDropped(),
            s.reassembler->totalDuplicatePackets(),
            s.reassembler->totalLatePackets(),
            s.decoder->totalErrors()};
}

void ReceiverEngine::reportDecodeFailure(const std::string& codec, std::int32_t status, int w, int h) {
    auto& s = *s_;
    const std::string misuraTesto = std::to_string(w) + "×" + std::to_string(h);
    std::optional<ErrorCode> codice;
    std::string titolo;
    std::string messaggio;
    if (status == VideoDecoder::statusNoDecoder) {
        codice = ErrorCode::codecUnsupported;
        titolo = L10n::text("receiver.decode_fail.format.title");
        messaggio = L10n::text("receiver.decode_fail.format.message");
    } else if (auto suggerita = misuraSuggerita(w, h)) {
        codice = ErrorCode::risoluzioneTroppoAlta;
        titolo = L10n::text("receiver.decode_fail.size.title");
        messaggio = L10n::format("receiver.decode_fail.size.message",
                                 {misuraTesto, std::to_string(suggerita->first) + "×" + std::to_string(suggerita->second)});
    } else {
        codice = ErrorCode::risoluzioneMinimaFallita;
        titolo = L10n::text("receiver.decode_fail.size_min.title");
        messaggio = L10n::format("receiver.decode_fail.size_min.message", {misuraTesto});
    }
    RiepilogoSessione::condiviso().registraAvviso(*codice, codec + " " + misuraTesto + " · decoder=" + std::to_string(status));
    log("❌ " + codec + " a " + misuraTesto + " non decodificabile (stato decoder=" + std::to_string(status) + ") → " +
        std::string(codice->code()));
    if (s.disconnectOverlay) {
        s.disconnectOverlay->showFailure(titolo, codice->userText(messaggio), L10n::text("common.button.quit"));
        s.disconnectOverlay->show();
    }
}

// MARK: feedback and watchdogs

// A keyframe asked for to mend a broken picture is asked again with every
// acknowledgement until it comes: a request lost, or answered by a keyframe
// that frames past it broke again, would otherwise leave the picture frozen,
// since what the sender numbers behind those frames is refused as late.
void ReceiverEngine::sendAck() {
    auto& s = *s_;
    s.receiver->sendToSender(PacketHeader::ack(s.reassembler->keyframeAtteso(), s.receiver->lossPercent()));
}

void ReceiverEngine::requestKeyframe() {
    if (s_->receiver->lossPercent() < keyframeLossLimit) chiediKeyframe("fotogrammi incompleti");
}

void ReceiverEngine::requestKeyframeForBrokenPicture() { chiediKeyframe("immagine non decodificata intera"); }

void ReceiverEngine::chiediKeyframe(const std::string& motivo) {
    auto& s = *s_;
    const float perdita = s.receiver->lossPercent();
    int conta = 0;
    {
        std::lock_guard lock(s.richiestaKeyframeLock);
        const auto now = s.clock.now();
        if (s.ultimaRichiestaKeyframe && now - *s.ultimaRichiestaKeyframe < keyframeInterval) return;
        s.ultimaRichiestaKeyframe = now;
        conta = ++s.keyframeRichiesti;
    }
    s.receiver->sendToSender(PacketHeader::ack(true, perdita));
    if (conta == 1 || conta % 10 == 0)
        log("🔑 chiesto un keyframe al Mac principale (" + motivo + ") — richiesta n. " + std::to_string(conta));
}

void ReceiverEngine::checkConnection() {
    auto& s = *s_;
    if (!firstPacketReceived_ || s.autoRestartInFlight) return;
    const auto ultimo = s.receiver->lastReceivedAt();
    const auto silenzio = ultimo ? s.clock.now() - *ultimo : Clock::Duration::zero();
    if (silenzio <= disconnectThreshold) {
        s.main.async([debole = debole()] {
            if (auto engine = debole.lock())
                engine->setStatus(L10n::text("receiverengine.status.connected_to_sender"));
        });
        return;
    }
    const int n = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(silenzio).count());
    s.autoRestartInFlight = true;
    auto& riepilogo = RiepilogoSessione::condiviso();
    riepilogo.contaCaduta();
    riepilogo.registraAvviso(ErrorCode::avvisoConnessionePersa, std::to_string(n) + " s senza pacchetti dal Mac principale");
    log("⚠️ [KZ-7009] Connessione persa (" + std::to_string(n) + "s senza pacchetti) → " +
        (onConnessionePersa ? "l'app resta in background, senza avvisi" : "quit app con popup"));
    if (s.decoder->decodedCount() == 0)
        log("ℹ️  Collegamento avvenuto ma zero immagini decodificate (l'altro Mac potrebbe aver rinunciato prima di "
            "trasmettere)");
    // The lost sender no longer holds the stream: a new one may take it.
    s.receiver->releaseSender();
    s.main.async([debole = debole(), n] {
        if (auto engine = debole.lock()) engine->connectionLost(n);
    });
}

void ReceiverEngine::connectionLost(int secondi) {
    setStatus(L10n::text("receiverengine.status.connection_lost"));
    if (onConnessionePersa) {
        onConnessionePersa();
        return;
    }
    showConnectionLostNotice(secondi);
}

void ReceiverEngine::showConnectionLostNotice(int secondi) {
    auto& s = *s_;
    const auto corpo = L10n::format("receiverengine.popup.connection_lost.body", {secondi});
    const auto titolo = L10n::text("receiverengine.popup.connection_lost.title");
    std::string errore;
    if (s.ambiente.avviso(titolo, corpo, errore))
        log("📢 Avviso «Connessione persa» aperto (resta dopo l'uscita)");
    else
        log("⚠️ Avvio dell'avviso non riuscito: " + errore);
    s.main.asyncAfter(200ms, [debole = debole()] {
        if (auto engine = debole.lock(); engine && engine->s_->ambiente.termina) engine->s_->ambiente.termina();
    });
}

void ReceiverEngine::senderTimedOut() {
    auto& s = *s_;
    if (firstPacketReceived_) {
        log("⏱  Timeout scaduto ma primo packet già ricevuto — ignoro.");
        return;
    }
    const int n = static_cast<int>(ReceiverConfig::senderTimeoutSec());
    log("⏰ TIMEOUT: nessun Sender ha contattato dopo " + std::to_string(n) + "s — fermo pipeline");
    stopPipeline();
    setStatus(L10n::text("receiverengine.status.no_sender_found"));
    const auto filtri = s.ambiente.filtri();
    auto& riepilogo = RiepilogoSessione::condiviso();
    riepilogo.registraAvviso(ErrorCode::nessunSenderCollegato, "attesi " + std::to_string(n) + " s");
    if (filtri) {
        riepilogo.registraAvviso(ErrorCode::reteFiltroSospetto,
                                 "nessun pacchetto ricevuto · filtri installati su questo Mac: " + *filtri);
        log("⚠️ [KZ-3008] Nessun pacchetto in " + std::to_string(n) + "s · filtri installati su questo Mac: " + *filtri);
    }
    // A session's screen waits for nobody else: its user is not asked to
    // let go, the session ends as when its sender falls silent.
    if (s.diSessione && onConnessionePersa) {
        log("🔌 Il Mac della sessione non ha mandato niente: la sessione finisce qui");
        s.main.async([debole = debole()] {
            if (auto engine = debole.lock(); engine && engine->onConnessionePersa) engine->onConnessionePersa();
        });
        return;
    }
    if (!s.passi) return;
    auto debole = this->debole();
    s.passi->mostraErrore(
        filtri.has_value(), n,
        [debole] {
            if (auto engine = debole.lock()) engine->runDiagnostics();
        },
        [debole] {
            auto engine = debole.lock();
            if (!engine) return;
            engine->log("↩️ Annulla dopo l'attesa → come «Esci»");
            engine->exitMode();
        },
        [debole] {
            auto engine = debole.lock();
            if (!engine) return;
            engine->log("🔄 Riprova richiesta — restart pipeline");
            engine->mostraPassi();
            engine->startPipeline();
        });
}

void ReceiverEngine::runDiagnostics() {
    auto& s = *s_;
    log("🩺 Diagnostica richiesta");
    if (s.passi) s.passi->nascondi();
    if (s.launchStatusWindow) {
        s.launchStatusWindow->prepareDiagnostics(DiagnosticCheck::initialResults());
        s.launchStatusWindow->showDiagnostics();
        s.launchStatusWindow->mostraDavanti();
    }
    if (s.ambiente.finestre) s.ambiente.finestre->attivaApplicazione();
    auto debole = this->debole();
    s.ambiente.diagnosi(
        [debole](int indice, const DiagnosticResult& risultato) {
            auto engine = debole.lock();
            if (engine && engine->s_->launchStatusWindow) engine->s_->launchStatusWindow->updateDiagnostic(indice, risultato);
        },
        [debole](const std::vector<DiagnosticResult>& risultati) {
            auto engine = debole.lock();
            if (!engine) return;
            const auto sommario = DiagnosticCheck::summary(risultati);
            if (engine->s_->launchStatusWindow)
                engine->s_->launchStatusWindow->finishDiagnostics(sommario.title, sommario.body, sommario.healthy);
            engine->log("🩺 Diagnostica completata: " + sommario.title);
            for (const auto& r : risultati)
                engine->log(std::string("   [") + DiagnosticResult::nome(r.status) + "] " + r.title + " — " + r.detail);
        });
}

void ReceiverEngine::checkRhythm() {
    auto& s = *s_;
    const auto decodificatiOra = s.decoder->decodedCount();
    const auto disegnatiOra = s.renderer ? s.renderer->totalFramesRendered() : 0;
    int decodificati = static_cast<int>(decodificatiOra - s.ritmoDecodificatiPrima);
    int disegnati = static_cast<int>(disegnatiOra - s.ritmoDisegnatiPrima);
    s.ritmoDecodificatiPrima = decodificatiOra;
    s.ritmoDisegnatiPrima = disegnatiOra;
    if (s.provaAffanno) {
        decodificati = 57;
        disegnati = 46;
    }
    if (!s.ritmo.aggiorna(decodificati, disegnati)) return;
    if (s.ritmo.affanno)
        log("🐢 Perdo i disegni da " + std::to_string(RitmoSchermo::secondiDiFila) + " s: " + std::to_string(disegnati) +
            " disegnati su " + std::to_string(decodificati) + " decodificati nell'ultimo secondo" +
            (s.provaAffanno ? " (⚠️ PROVA)" : "") + " → lo dico a chi estende");
    else
        log("✅ Disegno di nuovo tutto: " + std::to_string(disegnati) + " su " + std::to_string(decodificati) +
            " nell'ultimo secondo → lo dico a chi estende");
    if (suRitmoSchermo) suRitmoSchermo(s.ritmo.affanno, disegnati, decodificati);
}

void ReceiverEngine::watchNetwork() {
    if (firstPacketReceived_) {
        s_->networkMonitorTimer.reset();
        return;
    }
    updateListeningStatus();
}

std::vector<std::pair<std::string, std::string>> ReceiverEngine::activeInterfaces() const {
    const auto& machine = s_->ambiente.machine;
    const bool wifi = machine.wifiPermesso();
    std::vector<std::pair<std::string, std::string>> attive;
    for (const auto& i : NetworkInterfaceDetector::interfaces(*machine.interfaces)) {
        if (!i.isActive || !i.ipv4) continue;
        if (i.kind == NetworkInterfaceKind::unknown) continue;
        if (i.kind == NetworkInterfaceKind::wifi && !wifi) continue;
        attive.emplace_back(std::string(i.kind.rawValue()), *i.ipv4);
    }
    return attive;
}

void ReceiverEngine::updateListeningStatus() {
    auto& s = *s_;
    if (firstPacketReceived_) return;
    const auto attive = activeInterfaces();
    std::string testoIcona;
    std::string testoPasso;
    if (attive.empty()) {
        testoIcona = testoPasso =
            L10n::text(s.ambiente.machine.lockdown() ? "lsw.status.no_network.lockdown" : "lsw.status.no_network");
    } else {
        std::string elenco;
        for (const auto& tipoENome : {std::pair{"thunderbolt", NomiCollegamento::thunderbolt()},
                                      std::pair{"ethernet", NomiCollegamento::ethernet()},
                                      std::pair{"wifi", NomiCollegamento::wifi()}}) {
            const bool presente = std::any_of(attive.begin(), attive.end(),
                                              [&](const auto& a) { return a.first == tipoENome.first; });
            if (presente) elenco += (elenco.empty() ? "" : " + ") + tipoENome.second;
        }
        testoIcona = L10n::format("statusbar.status.listening_on_interfaces", {elenco});
        testoPasso = L10n::format("lsw.step.waiting_sender_published_on", {elenco});
    }
    setStatus(testoIcona);
    if (s.passi) s.passi->impostaTesto(2, testoPasso);
}

} // namespace orvanto
