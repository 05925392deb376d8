#include "sender/SenderEngine.hpp"

#include "audio/AudioDiSessione.hpp"
#include "diagnostics/FiltriDiRete.hpp"
#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/AppVersion.hpp"
#include "foundation/Decimale.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "foundation/PreferencesStore.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/IngombroPacchetto.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/discovery/InProcessDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"
#include "platform/log/Log.hpp"
#include "platform/virtualdisplayhost/VirtualDisplayHost.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PassiCollegamento.hpp"
#include "screen/RitornoDopoStop.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/StradaVideo.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace orvanto {

namespace {

using Passo = PassiCollegamento::StepState;

constexpr const char* trattino = "—";

std::string intero(double secondi) { return std::to_string(static_cast<long long>(secondi)); }

std::string etichetta(NetworkInterfaceKind kind, const std::string& ip) {
    return std::string(kind.rawValue()) + ":" + ip;
}

std::string codice(ErrorCode::Case caso) { return std::string(ErrorCode(caso).code()); }

Clock::Duration durata(double secondi) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi));
}

// The directory the machine's browser reads: avahi, made on first use.
ServiceDirectory& directoryDiSistema() {
    static AvahiDirectory directory(MainQueue::shared());
    return directory;
}

} // namespace

struct SenderEngine::Porta {
    // A datagram's way into the sender may ask for a keyframe on the same
    // thread.
    std::recursive_mutex mutex;
    SchermoDellaSessione* schermo = nullptr;
    UDPSender* sender = nullptr;
};

SenderEngine::Ambiente SenderEngine::Ambiente::inerte() {
    Ambiente ambiente;
    // A directory of this process only, with nothing in it.
    ambiente.creaBrowser = [] {
        static InProcessDirectory vuota(MainQueue::shared());
        return std::make_unique<BonjourBrowser>(vuota, MainQueue::shared());
    };
    ambiente.creaCapture = [] { return std::shared_ptr<ScreenCapture>(); };
    ambiente.creaVirtualDisplay = [] { return std::shared_ptr<VirtualDisplay>(); };
    return ambiente;
}

SenderEngine::SenderEngine() : SenderEngine(Ambiente{}) {}

SenderEngine::SenderEngine(Ambiente ambiente) : ambiente_(std::move(ambiente)) {
    auto& a = ambiente_;
    if (!a.mainQueue) a.mainQueue = &MainQueue::shared();
    if (!a.clock) a.clock = &a.mainQueue->clock();
    if (!a.interfacce) a.interfacce = &InterfaceInfo::system();
    if (!a.schermo) a.schermo = &MotoreSchermo::condiviso();
    if (!a.ritorno) a.ritorno = &RitornoDopoStop::condiviso();

    if (a.creaCapture) {
        capture_ = a.creaCapture();
    } else {
        auto sistema = ScreenCapture::Sistema::x11();
        sistema.mainQueue = a.mainQueue;
        sistema.clock = a.clock;
        capture_ = ScreenCapture::create(std::move(sistema));
    }
    sender_ = a.creaSender ? a.creaSender() : UDPSender::create({a.clock, a.mainQueue, {}, a.interfacce});
    bonjourBrowser_ = a.creaBrowser ? a.creaBrowser()
                                    : std::make_unique<BonjourBrowser>(directoryDiSistema(), *a.mainQueue);
    if (a.creaBarra) statusBar_ = a.creaBarra();
    virtualDisplay_ = a.creaVirtualDisplay ? a.creaVirtualDisplay() : VirtualDisplay::make(nullptr, *a.clock, a.mainQueue);
    schermo_ = a.creaSchermo ? a.creaSchermo(*this) : SchermoDellaSessione::crea(*this);
    currentEncoderProfile_ = EncoderProfile::highBandwidth();
    porta_ = std::make_shared<Porta>();
    porta_->schermo = schermo_.get();
    porta_->sender = sender_.get();
}

SenderEngine::~SenderEngine() {
    *pipelineStarted_ = false;
    {
        // Waits for a keyframe request or a datagram on its way through.
        std::lock_guard guard(porta_->mutex);
        porta_->schermo = nullptr;
        porta_->sender = nullptr;
    }
    // The timers go first: none fires into a half-destroyed engine.
    statsTimer_.reset();
    heartbeatTimer_.reset();
    connectionMonitorTimer_.reset();
    schermo_.reset();
}

void SenderEngine::registra(const std::string& testo) { Log::line("SenderEngine", testo); }

void SenderEngine::installaTimer(std::optional<DispatchTimer>& timer, double secondi, void (SenderEngine::*corpo)()) {
    timer.reset();
    timer.emplace(*ambiente_.mainQueue, durata(secondi), [debole = weak_from_this(), corpo] {
        if (auto motore = debole.lock()) ((*motore).*corpo)();
    });
}

void SenderEngine::dopo(double secondi, std::function<void(SenderEngine&)> azione) {
    ambiente_.mainQueue->asyncAfter(durata(secondi), [debole = weak_from_this(), azione = std::move(azione)] {
        if (auto motore = debole.lock()) azione(*motore);
    });
}

void SenderEngine::subito(std::function<void(SenderEngine&)> azione) {
    ambiente_.mainQueue->async([debole = weak_from_this(), azione = std::move(azione)] {
        if (auto motore = debole.lock()) azione(*motore);
    });
}

double SenderEngine::secondiDa(Clock::TimePoint istante) const {
    return std::chrono::duration<double>(ambiente_.clock->now() - istante).count();
}

bool SenderEngine::dispositivoIOS() const {
    const auto tipo = ambiente_.schermo->dispositivoEsteso();
    return tipo && VirtualDisplayConfig::dispositiviIOS().contains(*tipo);
}

// ---------------------------------------------------------------- role

void SenderEngine::start() {
    ++sessioneCorrente_;
    registra("=== Orvanto " + std::string(AppVersion::current) + " — modalità Sender ===");
    registra("Config:");
    registra("  Source IP (bridge0):  " + SenderConfig::srcIP());
    registra("  Dest IP (iMac):       " + SenderConfig::destIP() + ":" + std::to_string(SenderConfig::destPort));
    const auto fps = SenderConfig::fps();
    const auto gop = SenderConfig::gop();
    registra("  Frame rate target:    " + std::to_string(fps) + " fps");
    registra("  Bitrate target:       " + std::to_string(SenderConfig::bitrate() / 1'000'000) + " Mbps");
    registra("  Bitrate max:          " + std::to_string(SenderConfig::bitrateMax() / 1'000'000) + " Mbps");
    registra("  Keyframe interval:    " + std::to_string(gop) + " frames (" +
             decimale(fps > 0 ? static_cast<double>(gop) / static_cast<double>(fps) : 0.0) + " sec)");
    registra("  UDP payload max:      " + std::to_string(SenderConfig::maxPayload) + " bytes");

    if (ambiente_.installaMenuApp) ambiente_.installaMenuApp({});
    registra("📋 Main menu installato (quello dell'app aperta, con Modifica)");

    if (statusBar_) {
        statusBar_->updateStatus(L10n::text("statusbar.status.starting"));
        statusBar_->disconnectHandler = [debole = weak_from_this()] {
            if (auto motore = debole.lock())
                motore->comandoUtente("👆 Disconnetti richiesto dalla barra dei menu", "«Disconnetti» nella barra dei menu");
            else
                MotoreSchermo::condiviso().annullaRitorno("«Disconnetti» nella barra dei menu");
        };
        statusBar_->openSettingsHandler = [debole = weak_from_this()] {
            auto motore = debole.lock();
            if (!motore) return;
            motore->registra("👆 Impostazioni dalla barra dei menu → Role Picker (la sessione resta aperta)");
            if (motore->onShowRolePickerRequested) motore->onShowRolePickerRequested();
        };
    }

    installaTimer(statsTimer_, 1.0, &SenderEngine::aggiornaStato);
    installaTimer(heartbeatTimer_, heartbeatIntervalSec, &SenderEngine::inviaBattito);

    if (launchWindow_) return;
    launchWindow_ = ambiente_.creaFinestra ? ambiente_.creaFinestra() : nullptr;
    passi_ = ambiente_.creaPassi ? ambiente_.creaPassi()
                                 : std::make_shared<PassiCollegamento>(PassiCollegamento::Lato::estende);
    if (passi_) {
        passi_->suEsci = [debole = weak_from_this()] {
            auto motore = debole.lock();
            if (motore && motore->launchWindow_ && motore->launchWindow_->onExitMode) {
                // The exit may end everything; the closure is called from a copy.
                auto esci = motore->launchWindow_->onExitMode;
                esci();
            }
        };
    }
    if (!launchWindow_) return;
    launchWindow_->impostaDispositivo(ambiente_.schermo->chiaveEstesa());
    launchWindow_->onStartConnection = {};
    launchWindow_->onDisconnectRequested = [debole = weak_from_this()] {
        if (auto motore = debole.lock())
            motore->comandoUtente("👆 Disconnessione richiesta da un avviso dei preset", "«Disconnetti» in un avviso dei preset");
        else
            MotoreSchermo::condiviso().annullaRitorno("«Disconnetti» in un avviso dei preset");
    };
    launchWindow_->isPipelineActiveChecker = [debole = weak_from_this()] {
        auto motore = debole.lock();
        return motore && *motore->pipelineStarted_;
    };
    launchWindow_->onDensityChangeRequested = [debole = weak_from_this()](double densita) {
        auto motore = debole.lock();
        return motore && motore->schermo_->cambiaDensita(densita);
    };
    launchWindow_->onExitMode = [debole = weak_from_this()] {
        if (auto motore = debole.lock())
            motore->comandoUtente("👆 Finestra della sessione chiusa → torno all'elenco dei dispositivi",
                                  "la X della finestrella della sessione");
        else
            MotoreSchermo::condiviso().annullaRitorno("la X della finestrella della sessione");
    };
}

void SenderEngine::comandoUtente(const std::string& riga, const std::string& motivo) {
    registra(riga);
    ambiente_.schermo->annullaRitorno(motivo);
    fineSessione();
}

void SenderEngine::avvioAutomatico() {
    registra("🚀 Auto-connect Sender (hotkey ⌘+⇧+E) → bypassa click 'Avvia connessione', avvio pipeline immediato");
    start();
    const auto debole = weak_from_this();
    const auto token = sessioneCorrente_;
    bool partito = false;
    if (launchWindow_) {
        // The check's alerts run a nested loop: its answer counts only for
        // this start of this engine.
        launchWindow_->onStartConnection = [debole, token](const NetworkPreferences& prefs,
                                                            const VirtualDisplayConfig& config) {
            auto motore = debole.lock();
            if (motore && motore->sessioneCorrente_ == token) motore->preflight(prefs, config);
        };
        partito = launchWindow_->avviaConnessione();
    }
    auto motore = debole.lock();
    if (!motore || motore->sessioneCorrente_ != token) return;
    if (!partito) {
        registra("Avvio non partito (verifiche della configurazione) → torno all'elenco dei dispositivi");
        tornaAllElenco();
    }
}

bool SenderEngine::pipelineStarted() const { return *pipelineStarted_; }

std::optional<std::uint32_t> SenderEngine::displayIDAttivo() const {
    if (virtualDisplay_ && virtualDisplay_->isActive()) return virtualDisplay_->displayID();
    return std::nullopt;
}

void SenderEngine::sceltaAudioCambiata(const std::string& dispositivo) {
    const auto estesa = ambiente_.schermo->chiaveEstesa();
    if (estesa && *estesa == dispositivo && audioDiSessione_) audioDiSessione_->sceltaCambiata();
}

bool SenderEngine::chiediCambioDensita(double densita) {
    if (dispositivoIOS()) {
        registra("Cambio di densità rifiutato: su iPhone e iPad resta standard");
        return false;
    }
    if (launchWindow_ && launchWindow_->onDensityChangeRequested) return launchWindow_->onDensityChangeRequested(densita);
    return false;
}

bool SenderEngine::applicaFotogrammiDelloSchermo(int fotogrammi) {
    if (!*pipelineStarted_) return false;
    const EncoderProfile profilo = EncoderProfile::conFotogrammiDelloSchermo(SenderConfig::profile(connectedDestKind_),
                                                                             fotogrammi, connectedDestKind_);
    if (profilo.fps == currentEncoderProfile_.fps && profilo.label == currentEncoderProfile_.label) {
        registra("🎚 Fotogrammi al secondo: scelta " + std::to_string(fotogrammi) + ", profilo già a " +
                 std::to_string(currentEncoderProfile_.fps) + " fps" +
                 (connectedDestKind_ == NetworkInterfaceKind::wifi ? " (sul Wi-Fi la scelta non si applica)" : ""));
        return true;
    }
    registra("🎚 Fotogrammi al secondo scelti per questo schermo: " + std::to_string(fotogrammi) + " → " +
             std::to_string(profilo.fps) + " fps · profilo " + profilo.label);
    currentEncoderProfile_ = profilo;
    schermo_->profiloCambiato(profilo);
    return true;
}

void SenderEngine::mainMenuAboutClicked() {
    if (ambiente_.mostraAbout) ambiente_.mostraAbout();
}

void SenderEngine::mainMenuDiagnosticsClicked() {
    registra("👆 Diagnostica richiesta da main menu");
    if (ambiente_.mostraDiagnostica) ambiente_.mostraDiagnostica();
}

void SenderEngine::mainMenuTutorialClicked() {
    registra("👆 Guida iniziale richiesta da main menu");
    if (ambiente_.mostraGuida) ambiente_.mostraGuida();
}

void SenderEngine::stop() {
    registra("Stopping Sender engine…");
    finisciAudio();
    chiudiCollegamento(SchermoDellaSessione::Fine::stop);
    statsTimer_.reset();
    heartbeatTimer_.reset();
    bonjourBrowser_->stop();
    lasciaOTogliSchermo("stop");
    fermaCattura();

    captureStarted_ = false;
    creazioneSchermoTentata_ = false;
    avvisoAutorizzazioneMostrato_ = false;
    autoRestartInFlight_ = false;
    dimenticaCandidati();
    azzeraCodecDiSessione();

    if (launchWindow_) {
        launchWindow_->ordinaFuori();
        launchWindow_.reset();
    }
    if (passi_) {
        passi_->chiudi();
        passi_.reset();
    }
    // The main menu stays: the desktop has no menu bar of the application
    // to clear, and the next role installs its own.
    if (statusBar_) statusBar_->remove();
}

void SenderEngine::chiudiCollegamento(SchermoDellaSessione::Fine fine) {
    ++sessioneCorrente_;
    connectionMonitorTimer_.reset();
    *pipelineStarted_ = false;
    schermo_->ferma(fine);
    sender_->stop();
    connectedDestIP_ = trattino;
    connectedDestKind_ = NetworkInterfaceKind::unknown;
}

void SenderEngine::dimenticaCandidati() {
    reconnectAttempt_ = 0;
    pendingCandidates_.clear();
    currentCandidateStartedAt_.reset();
    currentCandidateLabel_ = "?";
}

void SenderEngine::finisciAudio() {
    if (!audioDiSessione_) return;
    audioDiSessione_->finisci("fine della sessione");
    audioDiSessione_.reset();
}

void SenderEngine::lasciaOTogliSchermo(const std::string& motivo) {
    if (schermo_->creazioneInCorso()) {
        registra("⏳ Lo schermo si sta ancora creando: lo toglie l'avvio appena la creazione finisce (" + motivo + ")");
    } else if (virtualDisplay_) {
        virtualDisplay_->destroy();
    }
}

void SenderEngine::fermaCattura() {
    // Not awaited: the capture ends on its own queue. The answer holds
    // nothing: at quit it stays queued, and the capture must go with the
    // engine, while the process's clock and log are still there.
    if (capture_) capture_->stop([] {});
}

void SenderEngine::azzeraCodecDiSessione() {
    if (SenderConfig::codecDiSessione.load()) {
        SenderConfig::codecDiSessione = std::nullopt;
        registra("🎥 Override codec di sessione azzerato");
    }
}

// ---------------------------------------------------------------- discovery

void SenderEngine::preflight(const NetworkPreferences& prefs, const VirtualDisplayConfig& config) {
    if (!launchWindow_) return;
    const bool ritorno = ambiente_.ritorno->prendiAvvioDelRitorno();

    const auto interfaccia = InterfacceCavo::migliore(prefs.allowWiFi, *ambiente_.interfacce);
    if (!interfaccia) {
        RiepilogoSessione::condiviso().registraAvviso(ErrorCode::noNetworkInterface);
        registra("❌ [" + codice(ErrorCode::noNetworkInterface) +
                 "] Preflight FAILED: nessuna interfaccia locale attiva del tipo permesso");
        // Back to the list once the alert is closed, and only for this start
        // of this engine.
        auto chiuso = [debole = weak_from_this(), token = sessioneCorrente_] {
            auto motore = debole.lock();
            if (motore && motore->sessioneCorrente_ == token) motore->tornaAllElenco();
        };
        if (!ambiente_.avviso) return chiuso();
        ambiente_.avviso({L10n::text("senderengine.alert.no_connection.title"),
                          L10n::text("senderengine.alert.no_connection.message"), L10n::text("common.button.ok")},
                         chiuso);
        return;
    }
    registra("✅ Preflight OK: " + interfaccia->bsd + " «" + interfaccia->nome + "» " +
             std::string(interfaccia->tipo.rawValue()) + " IP=" + interfaccia->ip);

    if (!virtualDisplayHandlersWired_ && virtualDisplay_) {
        virtualDisplayHandlersWired_ = true;
        virtualDisplay_->setOnDisplayLost([debole = weak_from_this()] {
            if (auto motore = debole.lock()) motore->schermoPerso();
        });
        virtualDisplay_->setOnDisplayRestored([debole = weak_from_this()](std::uint32_t id) {
            if (auto motore = debole.lock()) motore->schermoRicreato(id);
        });
    }

    const auto dispositivo = ambiente_.schermo->dispositivoEsteso();
    const bool iOS = dispositivoIOS();
    configSchermoRichiesta_ = config.adattataAlDispositivo(dispositivo);
    if (iOS) {
        registra("📱 Estendo su un " + dispositivo.value_or("?") +
                 ": adattamento automatico e densità standard, bloccati (la scelta salvata resta " +
                 (config.adattaAllAltroMac ? std::string("automatica")
                                           : "manuale, densità " + decimale(config.guiDensity) + "×") +
                 ")");
    }
    launchWindow_->impostaBloccoIOS(iOS);
    if (passi_) {
        passi_->nascostaFinoAUnErrore = ritorno;
        passi_->mostra({L10n::text("launchwindow.step.searching_receiver"), L10n::text("launchwindow.step.connecting"),
                        L10n::text("launchwindow.step.creating_screen"), L10n::text("launchwindow.step.screen_capture"),
                        L10n::text("launchwindow.step.streaming")});
    }
    riprovaScoperta();
}

double SenderEngine::ritardoScoperta(int tentativo) {
    if (tentativo <= 0) return 0;
    return std::min(std::pow(2.0, tentativo), reconnectMaxBackoff);
}

void SenderEngine::riprovaScoperta() {
    const double ritardo = ritardoScoperta(reconnectAttempt_);
    if (reconnectAttempt_ > 0) {
        registra("🔄 Discovery retry #" + std::to_string(reconnectAttempt_) + " tra " + intero(ritardo) + "s...");
        if (passi_) passi_->rivela();
    }
    const auto token = sessioneCorrente_;
    dopo(ritardo, [token](SenderEngine& motore) {
        if (motore.sessioneCorrente_ == token) motore.avviaScoperta();
    });
}

void SenderEngine::avviaScoperta() {
    if (passi_) passi_->segna(0, Passo::inProgress);
    const auto token = sessioneCorrente_;
    const auto percorso = ambiente_.schermo->percorsoEsteso();
    bonjourBrowser_->soloConIndirizzo(percorso ? std::optional(percorso->ip) : std::nullopt);
    bonjourBrowser_->start(
        timeoutScopertaSec,
        [debole = weak_from_this(), token](const std::vector<BonjourBrowser::FoundReceiver>& trovati,
                                           std::optional<bool> hevc) {
            if (auto motore = debole.lock())
                motore->subito([token, trovati, hevc](SenderEngine& m) {
                    if (m.sessioneCorrente_ == token) m.riceviTrovati(trovati, hevc);
                });
        },
        [debole = weak_from_this(), token] {
            if (auto motore = debole.lock())
                motore->subito([token](SenderEngine& m) {
                    if (m.sessioneCorrente_ == token) m.scopertaScaduta();
                });
        });
}

void SenderEngine::riceviTrovati(const std::vector<BonjourBrowser::FoundReceiver>& trovati, std::optional<bool> hevc) {
    std::string elenco;
    for (const auto& t : trovati) elenco += (elenco.empty() ? "" : ", ") + etichetta(t.kind, t.ip);
    registra("🎯 Bonjour ha trovato " + std::to_string(trovati.size()) + " candidato/i: [" + elenco + "]");

    if (!hevc) {
        registra("🎥 Il Receiver non dichiara la capacità di decodifica (versione precedente) — uso il codec predefinito");
    } else if (!*hevc) {
        const auto attuale = SenderConfig::codecDiSessione.load();
        if (!attuale || *attuale != Codec::h264) {
            SenderConfig::codecDiSessione = Codec(Codec::h264);
            registra("🎥 Il Receiver non decodifica l'HEVC in hardware → questa sessione userà H.264 (max 4K)");
        }
    }

    if (passi_) {
        passi_->impostaTesto(0, L10n::format("senderengine.step.discovery.found_receivers", {std::to_string(trovati.size())}));
        passi_->segna(0, Passo::completed);
        passi_->segna(1, Passo::inProgress);
    }

    const auto percorso = ambiente_.schermo->percorsoEsteso();
    if (percorso)
        registra("🧭 Strada verificata dal canale di controllo: " + std::string(percorso->tipo.rawValue()) + " " +
                 percorso->sorgente + " → " + percorso->ip + ": il video la prova per prima");

    pendingCandidates_.clear();
    for (const auto& c : StradaVideo::primaLaStrada(trovati, percorso, ambiente_.schermo->wifiAmmesso()))
        pendingCandidates_.push_back({c.ip, c.kind, c.port});
    indirizziAnnunciati_.clear();
    for (const auto& t : trovati) indirizziAnnunciati_.push_back(t.ip);
    provaCandidato();
}

void SenderEngine::scopertaScaduta() {
    const std::string ip = SenderConfig::destIP();
    if (ip.empty()) {
        registra("⚠️ Bonjour timeout — nessun Receiver trovato e ORVANTO_DEST_IP non è settato (no fallback)");
        fallimentoScoperta();
        return;
    }
    const auto kind = NetworkInterfaceDetector::kindForAddress(ip, *ambiente_.interfacce);
    const std::string nome(kind.rawValue());
    std::string motivo;
    if (!NetworkPreferences::current().isAllowed(kind))
        motivo = "tipo connessione (" + nome + ") non permesso dalle preferenze";
    else if (!NetworkInterfaceDetector::hasActive(kind, *ambiente_.interfacce))
        motivo = "nessuna interfaccia locale attiva per il tipo " + nome;
    if (!motivo.empty()) {
        registra("⚠️ Bonjour timeout — fallback IP " + ip + " NON usabile: " + motivo);
        fallimentoScoperta();
        return;
    }
    registra("📡 Bonjour timeout → fallback IP " + ip + " (kind=" + nome + ", permesso e attivo)");
    if (passi_) {
        passi_->impostaTesto(0, L10n::format("senderengine.step.discovery.fallback_env_ip", {ip}));
        passi_->segna(1, Passo::inProgress);
    }
    pendingCandidates_ = {{ip, kind, static_cast<int>(SenderConfig::destPort)}};
    // No announcement: the destination is the only receiver address.
    indirizziAnnunciati_.clear();
    provaCandidato();
}

void SenderEngine::fallimentoScoperta() {
    if (!passi_) return;
    if (BonjourBrowser::annuncioSenzaRisposta())
        passi_->impostaTesto(0, ErrorCode(ErrorCode::receiverAnnunciatoMaAssente)
                                    .textWithCode(L10n::text("senderengine.step.discovery.stale")));
    else
        passi_->impostaTesto(
            0, ErrorCode(ErrorCode::receiverNotFound).textWithCode(L10n::text("senderengine.step.discovery.not_found")));
    passi_->segna(0, Passo::failed);
}

void SenderEngine::provaCandidato() {
    if (pendingCandidates_.empty()) {
        registra("❌ Tutti i candidati esauriti, nessuno raggiungibile via auto-failover");
        if (passi_) {
            passi_->impostaTesto(1, ErrorCode(ErrorCode::receiverAnnunciatoMaAssente)
                                        .textWithCode(L10n::text("senderengine.step.discovery.unreachable")));
            passi_->segna(1, Passo::failed);
        }
        currentCandidateStartedAt_.reset();
        currentCandidateLabel_ = "?";
        return;
    }
    const Candidato candidato = pendingCandidates_.front();
    pendingCandidates_.erase(pendingCandidates_.begin());
    currentCandidateLabel_ = etichetta(candidato.kind, candidato.ip);
    currentCandidateKind_ = candidato.kind;
    candidatoGiaRiprovato_ = false;
    registra("🔌 Provo candidato " + currentCandidateLabel_ + " (rimangono " + std::to_string(pendingCandidates_.size()) +
             " altri se questo fallisce)");
    if (passi_) {
        const std::string tipo(candidato.kind.rawValue());
        if (!pendingCandidates_.empty())
            passi_->impostaTesto(1, L10n::format("senderengine.step.trying_next",
                                                 {tipo, candidato.ip, std::to_string(pendingCandidates_.size())}));
        else
            passi_->impostaTesto(1, L10n::format("senderengine.step.connecting_via", {tipo, candidato.ip}));
    }
    sender_->stop();
    *pipelineStarted_ = false;
    connectedDestIP_ = trattino;
    connectedDestKind_ = candidato.kind;
    autoRestartInFlight_ = false;
    currentCandidateStartedAt_ = ambiente_.clock->now();
    startPipeline(candidato.ip);
}

std::string SenderEngine::ipLocalePerTipo(NetworkInterfaceKind tipo) const {
    for (const auto& i : NetworkInterfaceDetector::interfaces(*ambiente_.interfacce))
        if (i.kind == tipo && i.isActive && i.ipv4) return *i.ipv4;
    return "0.0.0.0";
}

// ---------------------------------------------------------------- pipeline

void SenderEngine::startPipeline(const std::string& destinazione) {
    if (*pipelineStarted_) {
        registra("⚠️ startPipeline già attiva, ignoro.");
        return;
    }
    const auto percorso = ambiente_.schermo->percorsoEsteso();
    const std::string sorgente =
        StradaVideo::sorgentePer(destinazione, percorso).value_or(ipLocalePerTipo(connectedDestKind_));
    sorgenteVideo_ = sorgente;
    const std::string tipo(connectedDestKind_.rawValue());

    auto& riepilogo = RiepilogoSessione::condiviso();
    riepilogo.impostaRuolo("Mac principale (invia lo schermo)");
    riepilogo.registraPercorso(tipo, sorgente, destinazione);
    registra("🔌 Bind socket UDP src=" + sorgente + " (" + tipo + ") → dst=" + destinazione);

    for (const auto& i : NetworkInterfaceDetector::interfaces(*ambiente_.interfacce)) {
        if (i.ipv4 != sorgente) continue;
        const int serve = IngombroPacchetto::byteIP;
        const auto mtu = NetworkInterfaceDetector::mtu(i.bsdName, *ambiente_.interfacce);
        if (!mtu) {
            registra("ℹ️  Limite pacchetti di " + i.bsdName + " non leggibile");
        } else if (*mtu >= serve) {
            registra("✅ Limite pacchetti " + i.bsdName + ": " + std::to_string(*mtu) + " byte (ci servono " +
                     std::to_string(serve) + ") — sufficiente");
        } else {
            const auto tunnel = NetworkInterfaceDetector::activeTunnels(*ambiente_.interfacce);
            std::string causa = "nessun tunnel rilevato";
            if (!tunnel.empty()) {
                causa = "tunnel attivi: ";
                for (std::size_t n = 0; n < tunnel.size(); ++n) causa += (n ? ", " : "") + tunnel[n];
                causa += " — probabile VPN o filtro di rete";
            }
            riepilogo.registraAvviso(ErrorCode::reteLimitePacchetti, i.bsdName + " accetta " + std::to_string(*mtu) +
                                                                         " byte, ne servono " + std::to_string(serve) +
                                                                         " · " + causa);
            registra("⚠️ [" + codice(ErrorCode::reteLimitePacchetti) + "] " + i.bsdName + " accetta pacchetti fino a " +
                     std::to_string(*mtu) + " byte ma i nostri ne occupano " + std::to_string(serve) + " · " + causa);
            registra("   → I battiti passeranno comunque (40 byte): se l'immagine non compare, la causa è questa.");
        }
        break;
    }

    // The route errors counted from here belong to this start only.
    const std::uint64_t apertura = ++aperture_;
    erroriDiRotta_ = 0;
    const auto debole = weak_from_this();
    // From the encoder's chain or the send queue: it only asks the session
    // for a keyframe.
    sender_->onNeedKeyframe = [porta = porta_] {
        std::lock_guard guard(porta->mutex);
        if (porta->schermo) porta->schermo->richiediKeyframe();
    };
    sender_->onPrimaConferma = [debole] {
        tracciaAvvio(TracciaFotogrammi::Tappa::primaConferma);
        auto motore = debole.lock();
        if (motore && *motore->pipelineStarted_) motore->avviaSchermo(motore->connectedDestIP_);
    };
    // On the send queue, where open and stop must not run: to main first.
    sender_->onRouteUnreachable = [debole, coda = ambiente_.mainQueue, apertura](std::uint64_t conto) {
        coda->async([debole, apertura, conto] {
            auto motore = debole.lock();
            if (motore && motore->aperture_ == apertura) motore->rottaIrraggiungibile(conto);
        });
    };

    sender_->impostaIndirizziAnnunciati(indirizziAnnunciati_);
    try {
        sender_->open(sorgente, destinazione, SenderConfig::destPort);
    } catch (const UDPSenderError& errore) {
        registra("❌ UDPSender start FAILED per " + currentCandidateLabel_ + ": " + std::string(errore.what()));
        if (!pendingCandidates_.empty()) {
            registra("   → failover immediato al prossimo candidato (" + std::to_string(pendingCandidates_.size()) +
                     " rimangono)");
            provaCandidato();
        } else {
            registra("   (nessun altro candidato — interfaccia per " + tipo + " inattiva o IP cambiato — retry discovery)");
            ++reconnectAttempt_;
            riprovaScoperta();
        }
        return;
    }
    tracciaAvvio(TracciaFotogrammi::Tappa::pipelineAvviata);

    if (!framerWired_) {
        framerWired_ = true;
        // Runs inside the encoder's output chain.
        framer_.packetHandler = [porta = porta_](PacketFramer::Datagram datagram, std::uint32_t frameID, bool isKeyframe) {
            std::lock_guard guard(porta->mutex);
            if (porta->sender) porta->sender->enqueueVideoPacket(std::move(datagram), frameID, isKeyframe);
        };
    }

    reconnectAttempt_ = 0;
    connectedDestIP_ = destinazione;
    registra("📡 Connessione attiva tramite: " + tipo + " (IP " + destinazione + ")");
    ambiente_.schermo->cambiaStrada(StradaVideo::collegamentoPer(destinazione, connectedDestKind_, percorso));

    const std::int64_t fotogrammi = configSchermoRichiesta_
                                        ? configSchermoRichiesta_->fotogrammi
                                        : VirtualDisplayConfig::load(ambiente_.schermo->chiaveEstesa()).fotogrammi;
    const EncoderProfile profilo = EncoderProfile::conFotogrammiDelloSchermo(SenderConfig::profile(connectedDestKind_),
                                                                             fotogrammi, connectedDestKind_);
    if (profilo.label != currentEncoderProfile_.label)
        registra("🎚 Profilo encoder per " + tipo + ": " + profilo.label + " · " +
                 std::to_string(profilo.bitrate / 1'000'000) + " Mbps · " + std::to_string(profilo.fps) + " fps · GOP " +
                 std::to_string(profilo.gop));
    currentEncoderProfile_ = profilo;
    // The frame path's per-session state starts again before it sees the pipeline up.
    schermo_->pipelineAvviata(profilo);
    *pipelineStarted_ = true;
    if (capture_) capture_->setActiveFrameRate(profilo.fps);
    autoRestartInFlight_ = false;

    installaTimer(connectionMonitorTimer_, 1.0, &SenderEngine::controllaConnessione);
    installaTimer(heartbeatTimer_, heartbeatIntervalSec, &SenderEngine::inviaBattito);
    installaTimer(statsTimer_, 1.0, &SenderEngine::aggiornaStato);
    const auto battito = PacketHeader::keepalive();
    sender_->sendHeartbeat(UDPSender::Datagram(battito.begin(), battito.end()));
    subito([destinazione](SenderEngine& motore) { motore.mostraConnessoA(destinazione); });
}

void SenderEngine::mostraConnessoA(const std::string& destinazione) {
    if (statusBar_) statusBar_->updateStatus(L10n::format("senderengine.status.connected_to", {destinazione}));
}

void SenderEngine::rottaIrraggiungibile(std::uint64_t) {
    // Counted here from the pipeline's start, so that every session can end
    // on its own sixtieth error, whatever the sender counted before.
    if (++erroriDiRotta_ != erroriDiRottaFatali || !*pipelineStarted_) return;
    registra("🚫 Destinazione non raggiungibile: interrompo l'invio e provo un altro percorso");
    fineSessione();
}

// ---------------------------------------------------------------- monitor

void SenderEngine::controllaConnessione() {
    if (!*pipelineStarted_ || autoRestartInFlight_) return;
    if (sender_->totalAcksReceived() > 0) {
        if (!pendingCandidates_.empty()) {
            registra("✓ Connessione confermata su " + currentCandidateLabel_ + " — scarto " +
                     std::to_string(pendingCandidates_.size()) + " candidati alternativi non più rilevanti");
            pendingCandidates_.clear();
        }
        currentCandidateStartedAt_.reset();
        if (!creazioneSchermoTentata_) avviaSchermo(connectedDestIP_);
        const auto ultimo = sender_->lastAckReceivedAt();
        if (!ultimo) return;
        const double eta = secondiDa(*ultimo);
        if (eta <= ackTimeoutSec) return;
        auto& riepilogo = RiepilogoSessione::condiviso();
        riepilogo.contaCaduta();
        riepilogo.registraAvviso(ErrorCode::avvisoConnessionePersa, "nessuna conferma per " + intero(eta) + " s");
        registra("⚠️ [" + codice(ErrorCode::avvisoConnessionePersa) + "] Connessione persa: nessun ACK da " + intero(eta) +
                 "s — auto-restart");
        autoRestartInFlight_ = true;
        subito([token = sessioneCorrente_](SenderEngine& motore) {
            // Only for the session that lost its receiver.
            if (motore.sessioneCorrente_ != token) return;
            if (motore.statusBar_)
                motore.statusBar_->updateStatus(L10n::format(
                    "senderengine.status.restarting_suffix", {L10n::text("senderengine.status.connection_lost_to_receiver")}));
            motore.fineSessione();
        });
        return;
    }
    if (!currentCandidateStartedAt_) return;
    const double trascorsi = secondiDa(*currentCandidateStartedAt_);
    if (!pendingCandidates_.empty()) {
        if (trascorsi <= failoverTimeoutSec) return;
        const bool riprova = PreferencesStore::boolean("ORVANTO_RIPROVA_PERCORSO", "mittente.riprovaPercorso", true);
        if (riprova && !candidatoGiaRiprovato_) {
            std::vector<std::string> cablate;
            for (const auto& i : InterfacceCavo::cablate(*ambiente_.interfacce)) cablate.push_back(i.ip);
            if (ipLocalePerTipo(currentCandidateKind_) != "0.0.0.0" ||
                StradaVideo::sorgenteAncoraPresente(sorgenteVideo_, cablate)) {
                candidatoGiaRiprovato_ = true;
                currentCandidateStartedAt_ = ambiente_.clock->now();
                registra("↻ " + currentCandidateLabel_ + " muto dopo " + intero(trascorsi) +
                         "s, ma l'interfaccia è ancora attiva col suo indirizzo — gli do un altro giro prima di ripiegare");
                return;
            }
        }
        registra("⏱ Candidato " + currentCandidateLabel_ + " non risponde dopo " + intero(trascorsi) +
                 "s — failover al prossimo (" + std::to_string(pendingCandidates_.size()) + " rimangono)");
        provaCandidato();
        return;
    }
    if (trascorsi > ackTimeoutSec && !avvisoAutorizzazioneMostrato_) {
        avvisoAutorizzazioneMostrato_ = true;
        if (passi_) passi_->impostaTesto(1, L10n::text("senderengine.status.waiting_authorization"));
    }
    if (trascorsi > attesaPrimaConnessioneSec) {
        RiepilogoSessione::condiviso().registraAvviso(ErrorCode::avvisoNessunaConferma,
                                                      currentCandidateLabel_ + " muto per " + intero(trascorsi) + " s");
        registra("⚠️ [" + codice(ErrorCode::avvisoNessunaConferma) + "] Nessun ACK da " + currentCandidateLabel_ +
                 " dopo " + intero(trascorsi) + "s — nessun altro candidato, auto-restart");
        nessunaRisposta();
    }
}

void SenderEngine::nessunaRisposta() {
    const auto filtri = FiltriDiRete::descrizione(*ambiente_.interfacce);
    const ErrorCode errore(ErrorCode::reteFiltroSospetto);
    RiepilogoSessione::condiviso().registraAvviso(
        ErrorCode::reteFiltroSospetto,
        filtri ? "installati su questo Mac: " + *filtri : "nessun filtro installato su questo Mac — controllare l'altro");
    if (filtri)
        registra("⚠️ [" + std::string(errore.code()) +
                 "] Trovato in rete ma nessuna risposta · filtri installati su questo Mac: " + *filtri);
    else
        registra("⚠️ [" + std::string(errore.code()) +
                 "] Trovato in rete ma nessuna risposta · nessun filtro su questo Mac: il blocco è probabilmente sull'altro");
    if (passi_) {
        passi_->impostaTesto(1, errore.textWithCode(filtri ? L10n::format("senderengine.step.discovery.silent_filters", {*filtri})
                                                           : L10n::text("senderengine.step.discovery.silent")));
        passi_->segna(1, Passo::failed);
    }
    ricevitoreIrraggiungibile();
}

void SenderEngine::avviaSchermo(const std::string& destinazione) {
    if (creazioneSchermoTentata_) return;
    if (schermo_->creazioneInCorso()) {
        registra("⏳ Avvio dello schermo non fatto: la creazione di prima è ancora in corso (con la sessione accesa lo "
                 "rifà il monitor al giro dopo)");
        return;
    }
    creazioneSchermoTentata_ = true;
    const auto token = sessioneCorrente_;
    subito([destinazione, token](SenderEngine& motore) { motore.schermo_->avvia(destinazione, token); });
}

void SenderEngine::inviaBattito() {
    if (!*pipelineStarted_) return;
    const auto battito = PacketHeader::keepalive();
    sender_->sendHeartbeat(UDPSender::Datagram(battito.begin(), battito.end()));
}

void SenderEngine::aggiornaStato() {
    if (!*pipelineStarted_) return;
    const double pps = sender_->lastPpsSnapshot();
    const double mbps = sender_->lastKbpsSnapshot() / 1000.0;
    const auto acks = sender_->totalAcksReceived();
    const auto ultimo = sender_->lastAckReceivedAt();
    const float perdita = sender_->lastReceiverLossPercent();
    std::string testoPerdita = "loss ?";
    std::string simbolo = "…";
    if (acks > 0 && ultimo && secondiDa(*ultimo) < 2.0) {
        char testo[48];
        std::snprintf(testo, sizeof testo, "loss %.1f%%", static_cast<double>(perdita));
        testoPerdita = testo;
        simbolo = perdita < 1 ? "✓" : perdita < 5 ? "⚠" : "✗";
    }
    if (statusBar_)
        statusBar_->updateStatus(L10n::format("senderengine.status.connected_quality_format",
                                              {simbolo, connectedDestIP_, pps, mbps, testoPerdita}));
}

// ---------------------------------------------------------------- tear-downs

void SenderEngine::fineSessione() {
    registra("🛑 Fine della sessione — chiudo la pipeline completa e torno all'elenco dei dispositivi");
    finisciAudio();
    chiudiCollegamento(SchermoDellaSessione::Fine::fineSessione);
    bonjourBrowser_->stop();
    dimenticaCandidati();
    azzeraCodecDiSessione();
    lasciaOTogliSchermo("fine della sessione");

    if (statusBar_) {
        subito([](SenderEngine& motore) {
            if (motore.statusBar_) motore.statusBar_->updateStatus(L10n::text("senderengine.status.disconnected"));
        });
    }
    auto finito = [debole = weak_from_this()] {
        if (auto motore = debole.lock()) {
            motore->captureStarted_ = false;
            motore->creazioneSchermoTentata_ = false;
            motore->tornaAllElenco();
        }
    };
    if (!capture_) {
        subito([finito](SenderEngine&) { finito(); });
        return;
    }
    // The capture comes back on the main queue once stopped.
    capture_->stop([finito] { finito(); });
}

void SenderEngine::tornaAllElenco() {
    if (tornandoAllElenco_) return;
    tornandoAllElenco_ = true;
    ambiente_.mainQueue->async([debole = weak_from_this()] {
        // The delegate may let the engine go in there: it stays alive until
        // the call returns, and nothing of it is touched after.
        auto motore = debole.lock();
        if (!motore || !motore->onChangeModeRequested) return;
        auto cambia = motore->onChangeModeRequested;
        cambia();
    });
}

void SenderEngine::interrompiTrasmissione() {
    registra("🧹 Fallimento cattura → interrompo la trasmissione (niente sessione fantasma)");
    if (audioDiSessione_) audioDiSessione_->interrompi("la cattura del video si è fermata");
    chiudiCollegamento(SchermoDellaSessione::Fine::fallimentoCattura);
    heartbeatTimer_.reset();
    statsTimer_.reset();
    fermaCattura();
    captureStarted_ = false;
    lasciaOTogliSchermo("fallimento della cattura");
    creazioneSchermoTentata_ = false;
    ambiente_.schermo->sessioneFallita("la cattura si è fermata");
}

void SenderEngine::fallimentoEncoder() {
    subito([token = sessioneCorrente_](SenderEngine& motore) {
        // Only for the session whose encoder failed.
        if (motore.sessioneCorrente_ != token) return;
        motore.interrompiTrasmissione();
        if (!motore.passi_) return;
        motore.passi_->impostaTesto(3, ErrorCode(ErrorCode::captureStartFailed)
                                           .textWithCode(L10n::text("error.KZ2002.message")));
        motore.passi_->segna(3, Passo::failed);
        motore.passi_->impostaTesto(4, L10n::text("senderengine.step.streaming.stopped"));
        motore.passi_->segna(4, Passo::failed);
    });
}

void SenderEngine::ricevitoreIrraggiungibile() {
    if (audioDiSessione_) audioDiSessione_->interrompi("l'altro Mac non risponde");
    chiudiCollegamento(SchermoDellaSessione::Fine::ricevitoreMuto);
    statsTimer_.reset();
    lasciaOTogliSchermo("l'altro Mac non risponde");
    creazioneSchermoTentata_ = false;
    currentCandidateStartedAt_.reset();
    reconnectAttempt_ = 0;
    if (statusBar_) statusBar_->updateStatus(L10n::text("senderengine.status.receiver_unreachable"));
}

void SenderEngine::schermoPerso() {
    registra("⚠️ VirtualDisplay perso e non recuperabile — tear-down pipeline");
    subito([](SenderEngine& motore) {
        motore.fineSessione();
        // The session end sends the role back to the list, which stops and
        // releases the engine within a few turns: the alert holds only its
        // own copy of the alert function, never the engine.
        if (!motore.ambiente_.avviso) return;
        motore.ambiente_.mainQueue->asyncAfter(durata(0.7), [avviso = motore.ambiente_.avviso] {
            avviso({L10n::text("senderengine.alert.virtual_display_lost.title"),
                    L10n::text("senderengine.alert.virtual_display_lost.message"), L10n::text("common.button.ok")},
                   {});
        });
    });
}

void SenderEngine::schermoRicreato(std::uint32_t displayID) {
    registra("☀️ VirtualDisplay ricreato dopo wake (nuovo displayID=" + std::to_string(displayID) + ") — restart pipeline");
    subito([](SenderEngine& motore) {
        if (*motore.pipelineStarted_) motore.fineSessione();
    });
}

void SenderEngine::catturaAvviata(bool avviata, const std::string& destinazione) {
    captureStarted_ = avviata;
    if (avviata) avviaAudioDiSessione(destinazione);
}

void SenderEngine::catturaFermataDalSistema() {
    if (!*pipelineStarted_) {
        registra("ℹ️ Cattura X11 fermata dall'esterno ma pipeline NON attiva — ignoro");
        return;
    }
    registra("⚠️ Cattura X11 fermata dal sistema (server X o schermo spariti) → tear-down pipeline");
    fineSessione();
}

void SenderEngine::avviaAudioDiSessione(const std::string& destinazione) {
    // The screen engine keeps the key as bytes: only a whole key makes one.
    std::optional<Crypto::SymmetricKey> chiave;
    if (const auto byte = ambiente_.schermo->chiaveAudio(); byte && byte->size() == Crypto::keySize) {
        chiave.emplace();
        std::copy(byte->begin(), byte->end(), chiave->begin());
    }
    audioDiSessione_ = AudioDiSessione::perSessione(
        audioDiSessione_, chiave, BonjourBrowser::portaAudioRicevitore(), ambiente_.schermo->chiaveEstesa(),
        dispositivoIOS(), AmbienteAudioSessione::predefinito(), [debole = weak_from_this()](const std::string& testo) {
            if (auto motore = debole.lock()) motore->registra(testo);
        });
    audioDiSessione_->videoPartito(destinazione, sorgenteVideo_);
}

} // namespace orvanto
