#include "sender/SessioneMittente.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/L10n.hpp"
#include "foundation/PermessoRegistrazione.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/stream/CursorOverlayConfig.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/log/Log.hpp"
#include "platform/session/LoginSession.hpp"
#include "screen/MotoreSchermo.hpp"
#include "screen/PassiCollegamento.hpp"
#include "sender/FinestraSessione.hpp"
#include "sender/SceltaSchermo.hpp"
#include "sender/pipeline/AmmissioneFotogrammi.hpp"
#include "sender/pipeline/BonjourBrowser.hpp"
#include "sender/pipeline/CursorTracker.hpp"
#include "sender/pipeline/LatestFrameEncodePump.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/RapportoFotogrammi.hpp"
#include "sender/pipeline/ScreenCapture.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "sender/pipeline/SvegliaSchermo.hpp"
#include "sender/pipeline/UDPSender.hpp"
#include "virtualdisplay/VirtualDisplay.hpp"
#include "virtualdisplay/VirtualDisplayError.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace orvanto {
namespace {

using Passo = PassiCollegamento::StepState;

Clock::Duration durataSessione(double secondi) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(secondi));
}

// The shortest decimal form of a density: 2.0, 1.75.
std::string densita(double valore) {
    char testo[32];
    for (int cifre = 1; cifre < 17; ++cifre) {
        std::snprintf(testo, sizeof testo, "%.*f", cifre, valore);
        if (std::strtod(testo, nullptr) == valore) break;
    }
    return std::string(testo) + "×";
}

void registraPercorso(std::string_view testo) { Log::line("SenderEngine", testo); }

} // namespace

// Held by the closures the session hands to the capture, its timers and the
// display's creation: they find the session here while it lives. Read and
// cleared on the main queue only.
struct SessioneMittente::Ancora {
    SessioneMittente* sessione = nullptr;
    WorkQueue* principale = nullptr;
};

// The frame path: what the capture queue, the encode queue and the
// encoder's output reach. The capture's frame handler and the closures of
// its own parts hold it weakly: a release timer or a report due on the
// capture queue may outlive the session.
struct SessioneMittente::PercorsoFotogrammi {
    PercorsoFotogrammi(Clock& clock, std::shared_ptr<const std::atomic<bool>> pipeline)
        : encodeQueue("orvanto.encode", clock), pipelineAvviata(std::move(pipeline)) {}

    // First, so that it goes last: the pump drains on it.
    DispatchQueue encodeQueue;
    // The engine's flag.
    const std::shared_ptr<const std::atomic<bool>> pipelineAvviata;

    std::mutex mutex;
    EncoderProfile profilo;
    std::weak_ptr<CursorTracker> tracker;

    std::shared_ptr<StadioEncoder> stadio;
    std::shared_ptr<AmmissioneFotogrammi> ammissione;
    std::optional<RapportoFotogrammi> rapporto;

    EncoderProfile profiloAttuale() {
        std::lock_guard lock(mutex);
        return profilo;
    }
    std::shared_ptr<CursorTracker> trackerAttuale() {
        std::lock_guard lock(mutex);
        return tracker.lock();
    }
};

SessioneMittente::SessioneMittente(Motore& motore, Opzioni opzioni)
    : motore_(motore), opzioni_(std::move(opzioni)), ancora_(std::make_shared<Ancora>()) {
    ancora_->sessione = this;
    ancora_->principale = &motore_.mainQueue();
    if (!opzioni_.creaEncoder)
        opzioni_.creaEncoder = [](std::int32_t w, std::int32_t h) { return VideoEncoder::create(w, h); };
    if (!opzioni_.creaTracker)
        opzioni_.creaTracker = [](std::uint32_t id, std::function<void(std::vector<std::uint8_t>)> invia) {
            return CursorTracker::create(id, std::move(invia));
        };
    if (!opzioni_.creaSveglia)
        opzioni_.creaSveglia = [](std::uint32_t id, std::int64_t fps, std::function<double()> movimento,
                                  std::function<void()> chiedi) {
            return SvegliaSchermo::create(id, fps, std::move(movimento), std::move(chiedi));
        };
    if (!opzioni_.dichiarazioni) opzioni_.dichiarazioni = [] { return SceltaSchermo::Dichiarazioni::dalBrowser(); };
    if (!opzioni_.codiceRicevitore) opzioni_.codiceRicevitore = [] { return BonjourBrowser::codiceRicevitore(); };
    if (!opzioni_.orologi) opzioni_.orologi = [] { return GuardianoCattura::Orologi::adesso(); };
    if (!opzioni_.permesso) opzioni_.permesso = [] { return PermessoRegistrazione::verifica(); };
    if (!opzioni_.fuoriDalMain)
        opzioni_.fuoriDalMain = [](std::function<void()> lavoro) {
            return GlobalQueue::async("orvanto.virtualdisplay.crea", std::move(lavoro));
        };

    // An engine that stands in for the real one has no capture: no frame path either.
    if (motore_.capture()) costruisciPercorso();
    costruisciGuardia();
}

void SessioneMittente::costruisciPercorso() {
    ScreenCapture& capture = *motore_.capture();
    percorso_ = std::make_shared<PercorsoFotogrammi>(motore_.clock(), motore_.segnalePipeline());
    percorso_->profilo = motore_.currentEncoderProfile();
    std::weak_ptr<PercorsoFotogrammi> debole = percorso_;
    auto pipelineAvviata = [flag = percorso_->pipelineAvviata] { return flag->load(); };
    auto sulMainDa = [ancora = ancora_](std::function<void(SessioneMittente&)> lavoro) {
        sulMainDi(ancora, std::move(lavoro));
    };

    StadioEncoder::Dipendenze s;
    s.clock = &motore_.clock();
    s.pipelineAvviata = pipelineAvviata;
    s.creaEncoder = opzioni_.creaEncoder;
    s.profilo = [debole] {
        auto p = debole.lock();
        return p ? p->profiloAttuale() : EncoderProfile{};
    };
    // The encoder's output chain: the engine's framer sends through the UDP
    // sender. Here the capture's number meets the wire's, for the timeline.
    s.uscita = [framer = &motore_.framer()](std::span<const std::uint8_t> bytes, bool keyframe) {
        if (auto* traccia = TracciaFotogrammi::delProcesso())
            traccia->timbra(TracciaFotogrammi::Tappa::numerato, framer->nextFrameID,
                            VideoEncoder::fotogrammaDellUscita());
        framer->packetize(bytes, keyframe);
    };
    s.creaPompa = [debole](std::function<void(const SampleBuffer&)> consuma) {
        auto p = debole.lock();
        if (!p) return StadioEncoder::Pompa{};
        auto pompa = LatestFrameEncodePump::create(p->encodeQueue, std::move(consuma));
        return StadioEncoder::Pompa{[pompa](const SampleBuffer& frame) { pompa->offer(frame); },
                                    [pompa] { pompa->annulla(); }, [pompa] { return pompa->prendiSostituiti(); }};
    };
    // Every call of the capture is made on the main queue.
    s.riconfiguraCattura = [sulMainDa](std::function<void()> fatto) {
        sulMainDa([fatto](SessioneMittente& sessione) {
            const auto& display = sessione.motore_.virtualDisplay();
            const std::uint32_t id = display ? display->displayID() : 0;
            sessione.motore_.capture()->updateConfigurationForDisplayChange(id, [fatto](bool) { fatto(); });
        });
    };
    s.rinuncia = [sulMainDa] {
        sulMainDa([](SessioneMittente& sessione) {
            // A tear-down since cleared the failure: it belonged to a session that ended.
            if (sessione.percorso_->stadio->encoderCreationFailed()) sessione.motore_.fallimentoEncoder();
        });
    };
    s.registra = registraPercorso;
    percorso_->stadio = StadioEncoder::create(std::move(s));

    AmmissioneFotogrammi::Dipendenze a;
    a.codaCattura = &capture.captureQueue();
    a.pipelineAvviata = pipelineAvviata;
    a.correzioneDerivaRecente = [display = motore_.virtualDisplay()] {
        return display && display->correzioneDerivaRecente();
    };
    a.istanteUltimoMovimento = [debole]() -> std::optional<double> {
        auto p = debole.lock();
        if (auto tracker = p ? p->trackerAttuale() : nullptr) return tracker->istanteUltimoMovimento();
        return std::nullopt;
    };
    a.consegna = [debole](const SampleBuffer& frame) {
        if (auto p = debole.lock()) p->stadio->consegnaFotogramma(frame);
    };
    a.rapporto = [debole] {
        if (auto p = debole.lock()) p->rapporto->rapportoFotogrammi();
    };
    a.chiediFotogramma = [ancora = ancora_] {
        sulMainDi(ancora, [](SessioneMittente& sessione) {
            if (const auto& capture = sessione.motore_.capture()) capture->chiediFotogramma();
        });
    };
    a.registra = registraPercorso;
    percorso_->ammissione = AmmissioneFotogrammi::create(std::move(a), SenderConfig::fps());

    RapportoFotogrammi::Fonti f;
    f.ammissione = percorso_->ammissione.get();
    f.stadio = percorso_->stadio.get();
    // On the capture queue, which the capture outlives.
    f.senzaNovita = [capture = &capture] { return capture->senzaNovitaDallUltimaLettura(); };
    f.posizioniInviate = [debole]() -> std::optional<std::int64_t> {
        auto p = debole.lock();
        if (auto tracker = p ? p->trackerAttuale() : nullptr) return tracker->prendiPosizioniInviate();
        return std::nullopt;
    };
    f.registra = registraPercorso;
    percorso_->rapporto.emplace(std::move(f), percorso_->ammissione->adesso());
}

void SessioneMittente::costruisciGuardia() {
    Motore& motore = motore_;
    auto sulMainDa = [ancora = ancora_](std::function<void(SessioneMittente&)> lavoro) {
        sulMainDi(ancora, std::move(lavoro));
    };
    GuardiaCattura::Dipendenze g;
    g.principale = &motore_.mainQueue();
    g.sessioneCorrente = [&motore] { return motore.sessioneCorrente(); };
    g.captureStarted = [&motore] { return motore.captureStarted(); };
    g.condizioniAdesso = [this] {
        // The system bus is opened when first asked, not before a session needs it.
        auto sessione = opzioni_.login ? opzioni_.login : LoginSession::system();
        if (!sessione) return GuardianoCattura::Condizioni{false, true, schermi().awake()};
        return GuardiaCattura::condizioniAdesso(*sessione, schermi());
    };
    g.orologi = opzioni_.orologi;
    g.leggiCampioni = [sulMainDa](std::function<void(std::int64_t)> risposta) {
        sulMainDa([sulMainDa, risposta](SessioneMittente& sessione) {
            // Answered on the capture queue; the guard reads it on the main queue.
            sessione.motore_.capture()->leggiCampioni([sulMainDa, risposta](std::int64_t campioni) {
                sulMainDa([risposta, campioni](SessioneMittente&) { risposta(campioni); });
            });
        });
    };
    g.flussoAttuale = [&motore] { return motore.capture()->flussoAttuale(); };
    g.riavvia = [&motore](std::function<void(std::optional<std::string>)> fatto) {
        motore.capture()->riavvia([fatto](std::optional<ScreenCaptureError> errore) {
            fatto(errore ? std::optional<std::string>(errore->description()) : std::nullopt);
        });
    };
    g.fermaCattura = [&motore] { motore.capture()->stop([] {}); };
    g.statoSchermo = [this] { return statoSchermo(); };
    g.permessoRegistrazione = opzioni_.permesso;
    g.catturaRiuscita = [this](const std::string& destinazione) { catturaRiuscita(destinazione); };
    g.chiusa = [this] { chiusaPerCatturaMuta(); };
    g.registra = [&motore](std::string_view testo) { motore.registra(std::string(testo)); };
    guardia_ = GuardiaCattura::create(std::move(g));
}

SessioneMittente::~SessioneMittente() {
    ancora_->sessione = nullptr;
    if (cursorTracker_) cursorTracker_->stop();
    if (svegliaSchermo_) svegliaSchermo_->ferma();
    if (!percorso_) return;
    // Nothing reaches the engine's framer once the engine is gone.
    percorso_->stadio->ferma();
    // The release timer lives on the capture queue: it goes there.
    motore_.capture()->captureQueue().async(
        [ammissione = percorso_->ammissione] { ammissione->scartaTrattenuto(); });
}

void SessioneMittente::sulMainDi(const std::shared_ptr<Ancora>& ancora, std::function<void(SessioneMittente&)> lavoro) {
    ancora->principale->async([ancora, lavoro = std::move(lavoro)] {
        if (ancora->sessione) lavoro(*ancora->sessione);
    });
}

void SessioneMittente::sulMain(std::function<void(SessioneMittente&)> lavoro) { sulMainDi(ancora_, std::move(lavoro)); }

Displays& SessioneMittente::schermi() const { return opzioni_.displays ? *opzioni_.displays : Displays::shared(); }

void SessioneMittente::dopo(double secondi, std::function<void(SessioneMittente&)> lavoro) {
    motore_.mainQueue().asyncAfter(durataSessione(secondi), [ancora = ancora_, lavoro = std::move(lavoro)] {
        if (ancora->sessione) lavoro(*ancora->sessione);
    });
}

std::shared_ptr<VideoEncoder> SessioneMittente::encoder() const {
    return percorso_ ? percorso_->stadio->encoder() : nullptr;
}

// ---------------------------------------------------------------- the frame path's session state

void SessioneMittente::pipelineAvviata(const EncoderProfile& profilo) {
    if (!percorso_) return;
    {
        std::lock_guard lock(percorso_->mutex);
        percorso_->profilo = profilo;
    }
    // The limiter and the settle wait are the capture queue's: they change there.
    motore_.capture()->captureQueue().async([ammissione = percorso_->ammissione, fps = profilo.fps] {
        ammissione->impostaFotogrammi(fps);
        ammissione->azzeraAssestamento();
    });
    if (auto encoder = percorso_->stadio->encoder()) encoder->applyProfile(profilo);
}

void SessioneMittente::profiloCambiato(const EncoderProfile& profilo) {
    if (!percorso_) return;
    {
        std::lock_guard lock(percorso_->mutex);
        percorso_->profilo = profilo;
    }
    motore_.capture()->captureQueue().async(
        [ammissione = percorso_->ammissione, fps = profilo.fps] { ammissione->impostaFotogrammi(fps); });
    motore_.capture()->setActiveFrameRate(profilo.fps);
    const auto& display = motore_.virtualDisplay();
    if (display && display->displayID() != 0)
        motore_.capture()->updateConfigurationForDisplayChange(display->displayID(), [](bool) {});
    if (auto encoder = percorso_->stadio->encoder()) encoder->applyProfile(profilo);
}

void SessioneMittente::richiediKeyframe() {
    if (auto encoder = this->encoder()) encoder->requestKeyframe();
    // A still screen sends no frame to carry the keyframe: the capture is
    // asked for a picture (on the main queue, as every call of the capture).
    sulMain([](SessioneMittente& sessione) {
        if (const auto& capture = sessione.motore_.capture()) capture->chiediFotogramma();
    });
}

void SessioneMittente::ferma(Fine fine) {
    if (cursorTracker_) {
        cursorTracker_->stop();
        cursorTracker_.reset();
    }
    if (svegliaSchermo_) {
        svegliaSchermo_->ferma();
        svegliaSchermo_.reset();
    }
    if (fine == Fine::ricevitoreMuto || !percorso_) return;
    motore_.capture()->captureQueue().async([ammissione = percorso_->ammissione, fine] {
        if (fine != Fine::fineSessione) ammissione->scartaTrattenuto();
        ammissione->azzeraAssestamento();
    });
    // A session end keeps the pump for the next session; the other tear-downs drop it.
    percorso_->stadio->ferma(fine != Fine::fineSessione);
}

// ---------------------------------------------------------------- the session's display

void SessioneMittente::avvia(const std::string& destinazione, std::uint64_t sessione) {
    if (motore_.sessioneCorrente() != sessione) {
        registra("↩️ La sessione è finita prima della creazione: non creo lo schermo");
        return;
    }
    if (auto* passi = motore_.passi()) {
        passi->impostaTesto(1, L10n::format("senderengine.status.connected_to", {destinazione}));
        passi->segna(1, Passo::completed);
    }
    schermoPerSessione([this, sessione, destinazione](bool pronto) { avviaCattura(pronto, sessione, destinazione); });
}

void SessioneMittente::schermoPerSessione(std::function<void(bool)> fatto) {
    MotoreSchermo& schermo = motore_.motoreSchermo();
    const SceltaSchermo::Dichiarazioni dichiarazioni = opzioni_.dichiarazioni();
    const SceltaSchermo::Dispositivo dispositivo{schermo.dispositivoEsteso(), schermo.nomeEsteso(),
                                                 schermo.chiaveEstesa()};
    const auto richiesta = motore_.configSchermoRichiesta();
    const auto esito = SceltaSchermo::scegli(dichiarazioni, dispositivo, richiesta,
                                             [this](std::string_view riga) { registra(std::string(riga)); });

    if (dispositivo.tipo && VirtualDisplayConfig::dispositiviIOS().contains(*dispositivo.tipo)) {
        std::optional<std::int64_t> grandezze;
        if (dichiarazioni.grandezze) grandezze = *dichiarazioni.grandezze;
        // No model is announced to the sender: the description names the kind.
        RiepilogoSessione::condiviso().impostaAltroDispositivo(RiepilogoSessione::descriviDispositivo(
            std::nullopt, *dispositivo.tipo, dichiarazioni.pannello, grandezze));
    }
    // The window publishes the section at every change it is told: it is
    // told only what changed.
    auto* finestra = motore_.launchWindow();
    if (esito.misura && finestra) {
        const std::pair pixel{esito.misura->larghezza, esito.misura->altezza};
        if (finestra->schermoAltroMacPixel() != pixel) finestra->impostaSchermoAltroMacPixel(pixel);
    }
    if (esito.config != richiesta) {
        motore_.impostaConfigSchermoRichiesta(esito.config);
        if (finestra && esito.config && finestra->displayConfig() != *esito.config) finestra->applica(*esito.config);
    }

    auto* passi = motore_.passi();
    if (!esito.config) {
        const ErrorCode codice(ErrorCode::unknown);
        RiepilogoSessione::condiviso().registraAvviso(codice, "configurazione schermo assente");
        registra("❌ [" + std::string(codice.code()) + "] Nessuna configurazione schermo memorizzata");
        if (passi) {
            passi->impostaTesto(2, codice.textWithCode(L10n::text("senderengine.step.display.failed")));
            passi->segna(2, Passo::failed);
        }
        fatto(false);
        return;
    }

    if (passi) passi->segna(2, Passo::inProgress);
    creazioneInCorso_ = true;
    const VirtualDisplayConfig config = *esito.config;
    auto display = motore_.virtualDisplay();
    const std::string nome = dispositivo.nome ? "Orvanto – " + *dispositivo.nome : "Orvanto Virtual";
    const std::optional<std::string> codice = opzioni_.codiceRicevitore();
    auto ancora = ancora_;
    // The continuation runs on the main queue exactly once, whatever happened off it.
    auto riprendi = [ancora, config, fatto](std::optional<std::uint32_t> id, std::optional<std::string> errore,
                                            std::optional<ErrorCode> codice, std::optional<std::string> chiave) {
        ancora->principale->async([ancora, config, fatto, id, errore, codice, chiave] {
            if (ancora->sessione) ancora->sessione->creazioneFinita(id, errore, codice, chiave, config, fatto);
        });
    };
    const bool partita = opzioni_.fuoriDalMain([display, config, nome, codice, riprendi] {
        if (!display) {
            riprendi(std::nullopt, std::string("nessuno schermo virtuale"), ErrorCode(ErrorCode::displayCreateFailed),
                     std::nullopt);
            return;
        }
        try {
            display->impostaIdentita(codice);
            riprendi(display->create(config, nome), std::nullopt, std::nullopt, std::nullopt);
        } catch (const VirtualDisplayError& e) {
            std::string chiave = "senderengine.step.display.failed";
            if (std::holds_alternative<VirtualDisplayError::PrivateAPINotAvailable>(e.caso()))
                chiave = "senderengine.step.display.failed_macos";
            else if (std::holds_alternative<VirtualDisplayError::ModeCreateFailed>(e.caso()) ||
                     std::holds_alternative<VirtualDisplayError::ModeNotApplied>(e.caso()))
                chiave = "senderengine.step.display.failed_resolution";
            else if (std::holds_alternative<VirtualDisplayError::NoFreeOutput>(e.caso()))
                chiave = "senderengine.step.display.no_output";
            riprendi(std::nullopt, e.errorDescription(), e.codiceErrore(), chiave);
        } catch (const std::exception& e) {
            riprendi(std::nullopt, std::string(e.what()), ErrorCode(ErrorCode::displayCreateFailed), std::nullopt);
        }
    });
    if (!partita)
        riprendi(std::nullopt, std::string("no thread for the creation"), ErrorCode(ErrorCode::displayCreateFailed),
                 std::nullopt);
}

void SessioneMittente::creazioneFinita(std::optional<std::uint32_t> displayID, std::optional<std::string> errore,
                                       std::optional<ErrorCode> codice, std::optional<std::string> chiaveTesto,
                                       const VirtualDisplayConfig& config, std::function<void(bool)> fatto) {
    creazioneInCorso_ = false;
    auto* passi = motore_.passi();
    if (!displayID) {
        const ErrorCode codiceErrore = codice.value_or(ErrorCode(ErrorCode::displayCreateFailed));
        RiepilogoSessione::condiviso().registraAvviso(codiceErrore);
        registra("❌ [" + std::string(codiceErrore.code()) +
                 "] Creazione dello schermo non riuscita: " + errore.value_or(""));
        if (passi) {
            passi->impostaTesto(2, codiceErrore.textWithCode(
                                       L10n::text(chiaveTesto.value_or("senderengine.step.display.failed"))));
            passi->segna(2, Passo::failed);
        }
        fatto(false);
        return;
    }
    registra("✅ Schermo aggiuntivo pronto: displayID=" + std::to_string(*displayID) + ", " + config.mode.description() +
             ", HiDPI=" + (config.hiDPI ? "true" : "false"));
    dopo(0.5, [](SessioneMittente& sessione) {
        const auto& display = sessione.motore_.virtualDisplay();
        if (display && display->isActive() && !display->elencatoDalSistema())
            sessione.registra("ℹ️  Schermo aggiuntivo non ancora elencato dal sistema dopo 0,5 s — normale ritardo di "
                              "registrazione, innocuo");
    });
    const auto& display = motore_.virtualDisplay();
    if (auto ridotta = display ? display->modalitaRidotta() : std::nullopt) {
        registra("⚠️ Risoluzione ridotta: richiesta " + ridotta->richiesta + ", applicata " + ridotta->applicata);
        if (passi)
            passi->impostaTesto(2, L10n::format("senderengine.step.display.reduced", {ridotta->applicata, ridotta->richiesta}));
    }
    if (passi) passi->segna(2, Passo::completed);
    fatto(true);
}

// ---------------------------------------------------------------- the capture

void SessioneMittente::avviaCattura(bool pronto, std::uint64_t sessione, const std::string& destinazione) {
    const auto& display = motore_.virtualDisplay();
    auto* passi = motore_.passi();
    auto schermoEscluso = [&] {
        if (auto* p = motore_.passi()) p->impostaSchermoEscluso(display && display->isActive() ? display->displayID() : 0);
    };
    if (!pronto) {
        registra("⛔ Cattura non avviata: lo schermo aggiuntivo non è disponibile");
        schermoEscluso();
        if (motore_.sessioneCorrente() == sessione)
            motore_.motoreSchermo().sessioneFallita("lo schermo aggiuntivo non è disponibile");
        return;
    }
    if (motore_.sessioneCorrente() != sessione) {
        registra("↩️ Schermo creato, ma la sessione è già finita: lo tolgo");
        if (display) display->destroy();
        schermoEscluso();
        return;
    }
    if (passi) passi->segna(3, Passo::inProgress);

    const bool attivo = display && display->isActive();
    if (!cursorTracker_) {
        const bool canale = CursorOverlayConfig::isEnabled();
        if (canale && attivo) {
            cursorTracker_ = opzioni_.creaTracker(display->displayID(), [ancora = ancora_](std::vector<std::uint8_t> d) {
                // The tracker runs on the main queue, as the session does.
                if (ancora->sessione) ancora->sessione->motore_.sender().sendCursor(std::move(d));
            });
            if (percorso_) {
                std::lock_guard lock(percorso_->mutex);
                percorso_->tracker = cursorTracker_;
            }
            cursorTracker_->start();
            registra("🖱 CursorOverlay channel ATTIVO (60Hz, displayID=" + std::to_string(display->displayID()) + ")");
        } else {
            registra(std::string("🖱 CursorOverlay channel DISABILITATO (env=") + (canale ? "ok" : "off") +
                     ", vDisplay=" + (attivo ? "ok" : "off") + ")");
        }
    }
    if (!svegliaSchermo_ && SvegliaSchermo::attiva() && cursorTracker_ && attivo) {
        std::weak_ptr<CursorTracker> tracker = cursorTracker_;
        svegliaSchermo_ = opzioni_.creaSveglia(
            display->displayID(), motore_.currentEncoderProfile().fps,
            [tracker] {
                auto t = tracker.lock();
                return t ? t->istanteUltimoMovimento() : -std::numeric_limits<double>::infinity();
            },
            [ancora = ancora_] {
                if (ancora->sessione) ancora->sessione->motore_.capture()->chiediFotogramma();
            });
    }

    if (motore_.captureStarted()) {
        registra("✅ Riconnessione completata. Streaming a " + destinazione + ":" + std::to_string(SenderConfig::destPort));
        schermoEscluso();
        return;
    }

    if (!percorso_) {
        registra("⛔ Cattura non avviata: nessuna cattura in questo motore");
        schermoEscluso();
        return;
    }
    std::optional<std::uint32_t> displayID;
    if (attivo) displayID = display->displayID();
    ScreenCapture& capture = *motore_.capture();
    capture.interruzioneVaSegnalata = [flag = percorso_->pipelineAvviata] { return flag->load(); };
    capture.onStreamStoppedExternally = [ancora = ancora_] {
        ancora->principale->async([ancora] {
            if (ancora->sessione) ancora->sessione->motore_.catturaFermataDalSistema();
        });
    };
    guardia_->crea(sessione);
    capture.onPrimoCampione = [ancora = ancora_, sessione](std::int64_t millisecondi, std::int64_t flusso) {
        ancora->principale->async([ancora, sessione, millisecondi, flusso] {
            if (ancora->sessione) ancora->sessione->guardia_->primoCampione(sessione, flusso, millisecondi);
        });
    };
    sulMain([displayID, sessione, destinazione](SessioneMittente& s) {
        s.avviaFlussoCattura(displayID, sessione, destinazione);
    });
    schermoEscluso();
}

void SessioneMittente::avviaFlussoCattura(std::optional<std::uint32_t> displayID, std::uint64_t sessione,
                                          const std::string& destinazione) {
    std::weak_ptr<PercorsoFotogrammi> debole = percorso_;
    motore_.capture()->start(
        displayID, motore_.currentEncoderProfile().fps,
        [debole](const SampleBuffer& frame) {
            if (auto percorso = debole.lock()) percorso->ammissione->ammetti(frame);
        },
        [ancora = ancora_, sessione, destinazione](std::optional<ScreenCaptureError> errore) {
            if (!ancora->sessione) return;
            if (errore) ancora->sessione->catturaNonAvviata(sessione, destinazione, *errore);
            else ancora->sessione->catturaAvviata(sessione, destinazione);
        });
}

void SessioneMittente::catturaAvviata(std::uint64_t sessione, const std::string& destinazione) {
    if (motore_.sessioneCorrente() != sessione) {
        registra("↩️ Cattura avviata ma la sessione è già finita — la fermo e non tocco nulla");
        motore_.capture()->stop([] {});
        return;
    }
    registra("✅ Pipeline completa avviata.");
    registra("   Streaming UDP a " + destinazione + ":" + std::to_string(SenderConfig::destPort));
    motore_.catturaAvviata(true, destinazione);
    guardia_->armaGuardia(sessione, destinazione);
    registra("🎚 Post-pipeline density fix: scheduling asyncAfter 1.0s...");
    motore_.mainQueue().asyncAfter(durataSessione(1.0), [ancora = ancora_, sessione] {
        if (!ancora->sessione) {
            Log::untimed("SenderEngine", "⚠️ Post-pipeline density fix: self deallocated, skip");
            return;
        }
        ancora->sessione->correzioneDensitaDopoAvvio(sessione);
    });
}

void SessioneMittente::catturaNonAvviata(std::uint64_t sessione, const std::string&, const ScreenCaptureError& errore) {
    const std::string descrizione = errore.description();
    if (motore_.sessioneCorrente() != sessione) {
        registra("↩️ Avvio cattura fallito, ma appartiene a una sessione già chiusa — ignorato: " + descrizione);
        return;
    }
    registra("❌ Capture start FAILED: " + descrizione);
    auto* passi = motore_.passi();
    if (ScreenCapture::isPermissionError(errore, opzioni_.permesso())) {
        registra("→ Causa: il server X non lascia catturare lo schermo. Controlla DISPLAY e l'autorizzazione del "
                 "server X (XAUTHORITY), poi riavvia.");
        const ErrorCode codice(ErrorCode::capturePermissionDenied);
        RiepilogoSessione::condiviso().registraAvviso(codice);
        registra("❌ [" + std::string(codice.code()) + "] Permesso Registrazione Schermo negato");
        if (passi) passi->impostaTesto(3, codice.textWithCode(L10n::text("senderengine.step.capture.permission_denied")));
    } else {
        registra("→ Causa: errore della cattura X11, non di permesso. Possibili: display non pronto, encoder fail, "
                 "config invalida. Vedi log sopra per dettagli.");
        const ErrorCode codice(ErrorCode::captureStartFailed);
        RiepilogoSessione::condiviso().registraAvviso(codice, descrizione);
        registra("❌ [" + std::string(codice.code()) + "] Avvio cattura non riuscito");
        if (passi) passi->impostaTesto(3, codice.textWithCode(L10n::text("senderengine.step.capture.failed_coded")));
    }
    if (passi) passi->segna(3, Passo::failed);
    motore_.interrompiTrasmissione();
}

void SessioneMittente::catturaRiuscita(const std::string& destinazione) {
    if (auto* passi = motore_.passi()) {
        std::string codec(SenderConfig::codec().rawValue());
        for (char& c : codec) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        passi->impostaTesto(3, L10n::format("senderengine.step.capture.active", {codec}));
        passi->segna(3, Passo::completed);
        passi->impostaTesto(4, L10n::format("senderengine.step.streaming.to", {destinazione}));
        passi->segna(4, Passo::completed);
    }
    RiepilogoSessione::condiviso().contaConnessione();
    if (auto* passi = motore_.passi()) passi->collegato(1.5);
}

void SessioneMittente::chiusaPerCatturaMuta() {
    if (auto* passi = motore_.passi()) {
        passi->impostaTesto(3, ErrorCode(ErrorCode::catturaMuta).textWithCode(L10n::text("senderengine.step.capture.muta")));
        passi->segna(3, Passo::failed);
        passi->impostaTesto(4, L10n::text("senderengine.step.streaming.stopped"));
        passi->segna(4, Passo::failed);
    }
    motore_.interrompiTrasmissione();
}

std::optional<std::pair<std::int64_t, std::int64_t>> SessioneMittente::rasterAttuale(std::uint32_t displayID) const {
    try {
        for (const auto& monitor : schermi().list())
            if (monitor.id == displayID) return std::pair<std::int64_t, std::int64_t>{monitor.width, monitor.height};
    } catch (const DisplaysError&) {
    }
    return std::nullopt;
}

GuardiaCattura::StatoSchermo SessioneMittente::statoSchermo() const {
    GuardiaCattura::StatoSchermo stato;
    const auto& display = motore_.virtualDisplay();
    const std::uint32_t id = display ? display->displayID() : 0;
    try {
        for (const auto& monitor : schermi().list())
            if (monitor.id == id) {
                stato.larghezza = monitor.width;
                stato.altezza = monitor.height;
                stato.duplicato = monitor.inMirrorSet();
            }
        stato.addormentato = !schermi().awake();
    } catch (const DisplaysError&) {
    }
    return stato;
}

// ---------------------------------------------------------------- density

bool SessioneMittente::cambiaDensita(double nuova) {
    const auto& display = motore_.virtualDisplay();
    registra("🎚 Cambio Densità GUI a runtime richiesto: " + densita(nuova));
    // The display's queue is busy making the display (this session's, or its own after a wake) or
    // changing its mode: the main queue never waits behind it.
    const bool occupato = creazioneInCorso_ || (display && display->occupato());
    const bool applicata = !occupato && display && display->applyDensityMode(false, nuova);
    if (!applicata) {
        const ErrorCode codice(ErrorCode::avvisoCambioDensita);
        RiepilogoSessione::condiviso().registraAvviso(codice, "densità " + densita(nuova));
        registra("⚠️ [" + std::string(codice.code()) + "] applyDensityMode fallito per density=" + densita(nuova) +
                 (occupato ? " (lo schermo si sta ancora creando)" : "") + " — UI verrà ripristinata");
        return false;
    }
    if (motore_.pipelineStarted() && percorso_) {
        const std::uint32_t id = display->displayID();
        const std::uint64_t sessione = motore_.sessioneCorrente();
        motore_.capture()->updateConfigurationForDisplayChange(id, [ancora = ancora_, sessione](bool) {
            // Only for the session that asked: a later one has an encoder of its own.
            if (!ancora->sessione || ancora->sessione->motore_.sessioneCorrente() != sessione) return;
            ancora->sessione->percorso_->stadio->restartEncoderForDensityChange();
        });
    }
    return true;
}

void SessioneMittente::correzioneDensitaDopoAvvio(std::uint64_t sessione) {
    registra(std::string("🎚 Post-pipeline density fix: closure fired, pipelineStarted=") +
             (motore_.pipelineStarted() ? "true" : "false"));
    if (!motore_.pipelineStarted() || motore_.sessioneCorrente() != sessione || !percorso_) {
        registra("⚠️ Post-pipeline density fix: pipelineStarted=false, skip");
        return;
    }
    const auto& display = motore_.virtualDisplay();
    const auto config = display ? display->activeConfig() : std::nullopt;
    if (!config) {
        registra("⚠️ Post-pipeline density fix: activeConfig=nil, skip");
        return;
    }
    const double d = config->guiDensity;
    const auto atteso = config->rasterPerDensita(d);
    const auto attuale = rasterAttuale(display->displayID()).value_or(std::pair<std::int64_t, std::int64_t>{0, 0});
    registra("🎚 Density check: savedDensity=" + densita(d) + ", atteso=" + std::to_string(atteso.width) + "×" +
             std::to_string(atteso.height) + ", currentPixel=" + std::to_string(attuale.first) + "x" +
             std::to_string(attuale.second));
    if (std::llabs(attuale.first - atteso.width) < 4 && std::llabs(attuale.second - atteso.height) < 4) {
        registra("🎚 Post-pipeline density check: già a " + densita(d) + " (" + std::to_string(attuale.first) + "×" +
                 std::to_string(attuale.second) + "), no-op");
        return;
    }
    if (display->correzioneDerivaRecente()) {
        registra("🎚 Post-pipeline density fix: la correzione immediata è già in corso — non intervengo");
        return;
    }
    registra("🎚 Post-pipeline density fix: applicando " + densita(d) + " via applyDensityMode (forceApply=true)...");
    const bool applicata = display->applyDensityMode(true, d);
    registra("🎚 applyDensityMode(" + densita(d) + ", forceApply=true) returned: " + (applicata ? "true" : "false"));
    if (!applicata) {
        registra("⚠️ Post-pipeline density fix fallito su applyDensityMode — display resta al mode corrente");
        return;
    }
    registra("🎚 Calling updateConfigurationForDisplayChange...");
    motore_.capture()->updateConfigurationForDisplayChange(
        display->displayID(), [ancora = ancora_, sessione, d](bool riuscita) {
            auto* s = ancora->sessione;
            if (!s) return;
            s->registra(std::string("🎚 updateConfigurationForDisplayChange returned: ") + (riuscita ? "true" : "false"));
            if (s->motore_.sessioneCorrente() != sessione) return;
            s->percorso_->stadio->restartEncoderForDensityChange();
            s->registra("✅ Post-pipeline density fix completato: display ora a " + densita(d));
        });
}

} // namespace orvanto
