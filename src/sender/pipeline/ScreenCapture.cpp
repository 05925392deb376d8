#include "sender/pipeline/ScreenCapture.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/L10n.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "foundation/stream/CursorOverlayConfig.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "sender/pipeline/SenderConfig.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr int tentativiMassimi = 6;
constexpr auto pausaTraTentativi = 100ms;

std::string formattaCattura(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string formattaCattura(const char* pattern, ...) {
    char buffer[256];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
    va_end(arguments);
    return buffer;
}

std::string siNo(bool value) { return value ? "true" : "false"; }

std::string dimensioni(std::int64_t w, std::int64_t h, const char* per = "x") {
    return std::to_string(w) + per + std::to_string(h);
}

// A cap from the environment: a decimal integer with an optional sign.
std::int64_t tetto(const char* variable, std::int64_t standard) {
    const char* value = std::getenv(variable);
    if (!value || !*value) return standard;
    const char* digits = value + ((*value == '+' || *value == '-') ? 1 : 0);
    if (!*digits || !std::all_of(digits, digits + std::char_traits<char>::length(digits),
                                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return standard;
    errno = 0;
    long long parsed = std::strtoll(value, nullptr, 10);
    if (errno == ERANGE) return standard;
    // A cap of no pixels would leave nothing to capture.
    if (parsed <= 0) {
        ScreenCapture::log(std::string(variable) + "=" + value + " ignorato (serve un numero positivo): uso " +
                           std::to_string(standard));
        return standard;
    }
    return parsed;
}

// The capture's own stages, at the times the stream took them; a sample
// that brings no new picture has none.
void timbraCattura(const CapturedSample& campione) {
    auto* traccia = TracciaFotogrammi::delProcesso();
    if (!traccia || campione.tempi.catturato == 0) return;
    const std::uint32_t numero = campione.buffer.image->fotogramma();
    if (campione.tempi.dannoVisto != 0)
        traccia->timbra(TracciaFotogrammi::Tappa::dannoVisto, numero, campione.tempi.dannoVisto);
    traccia->timbra(TracciaFotogrammi::Tappa::catturato, numero, campione.tempi.catturato);
    traccia->timbra(TracciaFotogrammi::Tappa::convertito, numero, campione.tempi.convertito);
}

} // namespace

// Lets a stream being replaced fall silent: its late callbacks are dropped.
class ScreenCapture::Zitto {
public:
    void zittisci() {
        std::lock_guard lock(lucchetto_);
        zittito_ = true;
    }
    bool puoParlare() const {
        std::lock_guard lock(lucchetto_);
        return !zittito_;
    }

private:
    mutable std::mutex lucchetto_;
    bool zittito_ = false;
};

class ScreenCapture::StreamOutput {
public:
    explicit StreamOutput(std::function<void(const CapturedSample&)> onSample) : onSample_(std::move(onSample)) {}
    void campione(const CapturedSample& sample) {
        if (zitto.puoParlare()) onSample_(sample);
    }
    Zitto zitto;

private:
    std::function<void(const CapturedSample&)> onSample_;
};

class ScreenCapture::StreamDelegate {
public:
    explicit StreamDelegate(std::function<void(const CaptureError&)> onError) : onError_(std::move(onError)) {}
    void fermato(const CaptureError& error) {
        if (zitto.puoParlare()) onError_(error);
    }
    Zitto zitto;

private:
    std::function<void(const CaptureError&)> onError_;
};

ScreenCaptureError ScreenCaptureError::streamCreationFailed(std::string underlying) {
    return {Kind::streamCreationFailed, std::move(underlying), 0, {}};
}
ScreenCaptureError ScreenCaptureError::streamStartFailed(std::string underlying) {
    return {Kind::streamStartFailed, std::move(underlying), 0, {}};
}
ScreenCaptureError ScreenCaptureError::targetDisplayNotFound(std::uint32_t wantedID,
                                                             std::vector<std::uint32_t> availableIDs) {
    return {Kind::targetDisplayNotFound, {}, wantedID, std::move(availableIDs)};
}
ScreenCaptureError ScreenCaptureError::noDisplaysFound() { return {Kind::noDisplaysFound, {}, 0, {}}; }
ScreenCaptureError ScreenCaptureError::permissionDenied() { return {Kind::permissionDenied, {}, 0, {}}; }

std::string ScreenCaptureError::description() const {
    switch (kind) {
    case Kind::streamCreationFailed: return L10n::format("screencapture.error.stream_creation_failed", {underlying});
    case Kind::streamStartFailed: return L10n::format("screencapture.error.stream_start_failed", {underlying});
    case Kind::targetDisplayNotFound: {
        std::string available;
        for (auto id : availableIDs) available += (available.empty() ? "" : ", ") + std::to_string(id);
        return L10n::format("screencapture.error.target_display_not_found", {std::to_string(wantedID), available});
    }
    case Kind::noDisplaysFound: return L10n::text("screencapture.error.no_displays");
    case Kind::permissionDenied: return L10n::text("screencapture.error.permission_denied");
    }
    return {};
}

// The capture queue's side: the stream and everything counted per sample.
struct ScreenCapture::Lato {
    explicit Lato(Clock& clock) : clock(clock), lastStatLogTime(clock.now()) {}

    std::int64_t adessoNs() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
    }
    void primoCampione();
    void gestisciCampione(const CapturedSample& sample, const FrameHandler& handler);
    void statistiche(const SampleBuffer& buffer);

    Clock& clock;
    std::unique_ptr<CaptureStream> stream;
    std::int64_t totalFrames = 0;
    std::int64_t droppedFrames = 0;
    std::int64_t senzaNovitaLetti = 0;
    std::int64_t campioniDelFlusso = 0;
    std::int64_t avvioDelFlussoNs = 0;
    std::int64_t flussoDelConto = 0;
    std::function<void(std::int64_t, std::int64_t)> primoCampioneDelFlusso;
    std::int64_t frameRateDelFlusso = 1;
    double ritmoLog = 5.0;
    Clock::TimePoint lastStatLogTime;
    double fpsMassimo = 0;
    std::int64_t framesInWindow = 0;
    std::int64_t gusciVuoti = 0;
    std::int64_t gusciNellaFinestra = 0;
    std::vector<double> etaFotogrammi;
};

ScreenCapture::Sistema ScreenCapture::Sistema::x11() {
    return {Displays::x11(), X11Capture::factory(), &MainQueue::shared(), &Clock::steady()};
}

std::shared_ptr<ScreenCapture> ScreenCapture::create(Sistema sistema) {
    return std::shared_ptr<ScreenCapture>(new ScreenCapture(std::move(sistema)));
}

ScreenCapture::ScreenCapture(Sistema sistema)
    : sistema_(std::move(sistema)), activeFrameRate_(std::max<std::int64_t>(1, SenderConfig::fps())),
      lato_(std::make_shared<Lato>(*sistema_.clock)), captureQueue_("orvanto.capture", *sistema_.clock) {}

ScreenCapture::~ScreenCapture() {
    // The stream's timer lives on the capture queue: the stream ends there,
    // as the last of the queue's work, which the queue runs before its thread
    // ends.
    captureQueue_.async([lato = lato_] { lato->stream.reset(); });
}

void ScreenCapture::log(std::string_view message) { Log::line("ScreenCapture", message); }

void ScreenCapture::setActiveFrameRate(std::int64_t fps) { activeFrameRate_ = std::max<std::int64_t>(1, fps); }

std::int64_t ScreenCapture::adessoNs() const { return lato_->adessoNs(); }

ScreenCapture::MisuraInUscita ScreenCapture::misuraInUscita(std::int64_t realWidth, std::int64_t realHeight) {
    auto gradino = SenderConfig::misuraDelGradino();
    MisuraInUscita misura;
    misura.capWidth = std::min(tetto("ORVANTO_MAX_W", 4096), gradino.width);
    misura.capHeight = std::min(tetto("ORVANTO_MAX_H", 2304), gradino.height);
    if (realWidth > misura.capWidth || realHeight > misura.capHeight) {
        double s = std::min(static_cast<double>(misura.capWidth) / static_cast<double>(realWidth),
                            static_cast<double>(misura.capHeight) / static_cast<double>(realHeight));
        misura.width = static_cast<std::int64_t>(static_cast<double>(realWidth) * s) / 2 * 2;
        misura.height = static_cast<std::int64_t>(static_cast<double>(realHeight) * s) / 2 * 2;
        misura.clamped = true;
    } else {
        misura.width = realWidth;
        misura.height = realHeight;
    }
    return misura;
}

void ScreenCapture::start(std::optional<std::uint32_t> targetDisplayID, std::int64_t fps, FrameHandler frameHandler,
                          Completion done) {
    setActiveFrameRate(fps);
    frameHandler_ = std::move(frameHandler);
    ultimoSchermo_ = targetDisplayID;

    captureQueue_.async([lato = lato_, t = adessoNs(), n = flussoAttuale_, primo = onPrimoCampione,
                         rate = activeFrameRate()] {
        lato->campioniDelFlusso = 0;
        lato->avvioDelFlussoNs = t;
        lato->flussoDelConto = n;
        lato->primoCampioneDelFlusso = primo;
        lato->frameRateDelFlusso = rate;
    });

    const std::uint64_t avvio = ++avvii_;
    avvioInCorso_ = avvio;
    findTargetDisplay(avvio, targetDisplayID, 1,
                      [weak = weak_from_this(), avvio, done](std::variant<DisplayInfo, ScreenCaptureError> found) {
                          auto self = weak.lock();
                          if (!self) return;
                          // Even a failure found at once completes later, never inside start().
                          if (auto* error = std::get_if<ScreenCaptureError>(&found))
                              self->concludiAvvioDopo(avvio, *error, done);
                          else self->avvia(avvio, std::get<DisplayInfo>(found), done);
                      });
}

void ScreenCapture::findTargetDisplay(std::uint64_t avvio, std::optional<std::uint32_t> targetDisplayID, int attempt,
                                      std::function<void(std::variant<DisplayInfo, ScreenCaptureError>)> done) {
    // Stopped while it waited for its monitor: the start ends here, before a
    // stream exists that the stop would have had to end.
    if (avvioInCorso_ != avvio) {
        done(avvioAnnullato());
        return;
    }
    std::vector<DisplayInfo> displays;
    try {
        displays = sistema_.displays->list();
    } catch (const DisplaysError& e) {
        // An X server out of reach is a failure to set the capture up: there
        // is no permission for the user to grant.
        log("SCShareableContent fail (attempt " + std::to_string(attempt) + "): " + e.what());
        done(ScreenCaptureError::streamCreationFailed(e.what()));
        return;
    }
    if (displays.empty()) {
        RiepilogoSessione::condiviso().registraAvviso(ErrorCode::captureNoDisplay);
        done(ScreenCaptureError::noDisplaysFound());
        return;
    }
    if (attempt == 1) {
        log("Display disponibili (" + std::to_string(displays.size()) + "):");
        for (const auto& d : displays)
            log("  - displayID=" + std::to_string(d.id) + " " + dimensioni(d.width, d.height) +
                " builtin=" + siNo(d.builtIn));
    }
    if (!targetDisplayID) {
        auto external = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return !d.builtIn; });
        if (external != displays.end()) {
            log("⚠️  targetDisplayID nil → fallback legacy NON-builtin: " + std::to_string(external->id));
            done(*external);
        } else {
            log("⚠️  targetDisplayID nil + no NON-builtin → primo display: " + std::to_string(displays.front().id));
            done(displays.front());
        }
        return;
    }
    std::uint32_t wanted = *targetDisplayID;
    auto match = std::find_if(displays.begin(), displays.end(), [&](const auto& d) { return d.id == wanted; });
    if (match != displays.end()) {
        if (attempt == 1) log("✅ Display target=" + std::to_string(wanted) + " (match esatto VirtualDisplay interno)");
        else
            log("✅ Display target=" + std::to_string(wanted) + " trovato dopo " + std::to_string(attempt) +
                " tentativi (race condition risolta)");
        done(*match);
        return;
    }
    if (attempt < tentativiMassimi) {
        log("⏳ Display target=" + std::to_string(wanted) + " non ancora visibile (attempt " + std::to_string(attempt) +
            "/" + std::to_string(tentativiMassimi) + "), retry tra " +
            std::to_string(std::chrono::milliseconds(pausaTraTentativi).count()) + "ms…");
        sistema_.mainQueue->asyncAfter(pausaTraTentativi, [weak = weak_from_this(), avvio, targetDisplayID, attempt,
                                                           done] {
            if (auto self = weak.lock()) self->findTargetDisplay(avvio, targetDisplayID, attempt + 1, done);
        });
        return;
    }
    RiepilogoSessione::condiviso().registraAvviso(
        ErrorCode::captureTargetNotVisible,
        "atteso " + std::to_string(wanted) + ", presenti " + std::to_string(displays.size()));
    std::vector<std::uint32_t> ids;
    for (const auto& d : displays) ids.push_back(d.id);
    done(ScreenCaptureError::targetDisplayNotFound(wanted, std::move(ids)));
}

void ScreenCapture::avvia(std::uint64_t avvio, const DisplayInfo& display, Completion done) {
    // X11 has no points and no HiDPI backing: every size is the monitor's pixels.
    log("Display geometry: SCDisplay points=" + dimensioni(display.width, display.height) +
        " · UI effective=" + dimensioni(display.width, display.height) +
        " · framebuffer REAL=" + dimensioni(display.width, display.height) + " · HiDPI scale=" +
        formattaCattura("%.2f", display.width > 0 ? 1.0 : 0.0) + "x");
    if (display.width < 1 || display.height < 1) {
        concludiAvvioDopo(
            avvio, ScreenCaptureError::streamCreationFailed("monitor " + std::to_string(display.id) + " has no size"),
            done);
        return;
    }
    auto misura = misuraInUscita(display.width, display.height);
    if (misura.clamped)
        log("Capture clampata a " + dimensioni(misura.width, misura.height) + " (cap " +
            dimensioni(misura.capWidth, misura.capHeight) + " per codec " +
            std::string(SenderConfig::codec().rawValue()) + ", da framebuffer " +
            dimensioni(display.width, display.height) + ")");

    CaptureConfig config;
    config.displayID = display.id;
    config.width = static_cast<int>(misura.width);
    config.height = static_cast<int>(misura.height);
    config.frameRate = static_cast<int>(activeFrameRate());
    config.queueDepth = static_cast<int>(std::max<std::int64_t>(1, SenderConfig::queueDepth()));
    // While the overlay is on the pointer travels as cursor records instead.
    config.showsCursor = !CursorOverlayConfig::isEnabled();
    configurazione_ = config;
    log("Stream config: " + dimensioni(config.width, config.height) + " @ " + std::to_string(activeFrameRate()) +
        "fps richiesti, NV12, cursor=" + siNo(config.showsCursor) + ", scalesToFit=" + siNo(misura.clamped) +
        ", queueDepth=" + std::to_string(config.queueDepth) + ", includeIdle=" + siNo(SenderConfig::includeIdle()));

    std::weak_ptr<ScreenCapture> weak = weak_from_this();
    WorkQueue* main = sistema_.mainQueue;
    const std::uint64_t generazione = ++generazioneStream_;
    auto delegate = std::make_shared<StreamDelegate>([weak, main, generazione](const CaptureError& error) {
        main->async([weak, generazione, description = std::string(error.what())] {
            if (auto self = weak.lock()) self->stopImposed(generazione, description);
        });
    });
    auto output = std::make_shared<StreamOutput>([lato = lato_, handler = frameHandler_](const CapturedSample& sample) {
        lato->primoCampione();
        lato->gestisciCampione(sample, handler);
    });
    streamDelegate_ = delegate;
    streamOutput_ = output;

    captureQueue_.async([lato = lato_, streams = sistema_.streams, &queue = captureQueue_, main, weak, avvio, config,
                         delegate, output, done] {
        CaptureStream::Handlers handlers{[output](const CapturedSample& s) { output->campione(s); },
                                         [delegate](const CaptureError& e) { delegate->fermato(e); }};
        std::unique_ptr<CaptureStream> stream;
        std::optional<ScreenCaptureError> error;
        try {
            stream = streams(config, queue, std::move(handlers));
        } catch (const CaptureError& e) {
            error = ScreenCaptureError::streamCreationFailed(e.what());
        }
        if (stream) {
            try {
                stream->start();
            } catch (const CaptureError& e) {
                error = ScreenCaptureError::streamStartFailed(e.what());
                stream.reset();
            }
        }
        if (stream) lato->stream = std::move(stream);
        main->async([weak, avvio, error, done] {
            if (auto self = weak.lock()) self->concludiAvvio(avvio, error, done);
        });
    });
}

ScreenCaptureError ScreenCapture::avvioAnnullato() {
    return ScreenCaptureError::streamStartFailed("stopped before it started");
}

void ScreenCapture::concludiAvvioDopo(std::uint64_t avvio, ScreenCaptureError error, Completion done) {
    sistema_.mainQueue->async([weak = weak_from_this(), avvio, error = std::move(error), done] {
        if (auto self = weak.lock()) self->concludiAvvio(avvio, error, done);
    });
}

void ScreenCapture::concludiAvvio(std::uint64_t avvio, std::optional<ScreenCaptureError> error,
                                  const Completion& done) {
    // A stop came first: the stream set up meanwhile, if any, is already
    // being ended on the capture queue, and the start must not say it runs.
    if (avvioInCorso_ != avvio) {
        done(avvioAnnullato());
        return;
    }
    avvioInCorso_.reset();
    if (!error) {
        streamAvviato_ = true;
        log("✅ Capture started");
    }
    done(error);
}

void ScreenCapture::stopImposed(std::uint64_t generazione, const std::string& description) {
    // The notice of a stream that was stopped or replaced meanwhile is stale:
    // the owner already moved on.
    if (!streamAvviato_ || generazione != generazioneStream_) return;
    if (!interruzioneVaSegnalata || interruzioneVaSegnalata()) {
        RiepilogoSessione::condiviso().registraAvviso(ErrorCode::avvisoCatturaInterrotta, description);
        log("⚠️ [" + std::string(ErrorCode(ErrorCode::avvisoCatturaInterrotta).code()) +
            "] Cattura interrotta dal sistema: " + description);
    } else {
        log("ℹ️  Cattura terminata durante la chiusura della sessione (normale)");
    }
    if (onStreamStoppedExternally) onStreamStoppedExternally();
}

void ScreenCapture::stop(std::function<void()> done) {
    // A start under way is called off. Any stream it set up was queued on the
    // capture queue before the stop's work below, which therefore ends it.
    const bool avviando = avvioInCorso_.has_value();
    avvioInCorso_.reset();
    if (!streamAvviato_ && !avviando) {
        sistema_.mainQueue->async(std::move(done));
        return;
    }
    streamAvviato_ = false;
    captureQueue_.async([lato = lato_, main = sistema_.mainQueue, weak = weak_from_this(), done] {
        if (lato->stream) {
            try {
                lato->stream->stop();
            } catch (const CaptureError& e) {
                log(std::string("Stop error (ignorato): ") + e.what());
            }
            lato->stream.reset();
        }
        main->async([weak, done] {
            if (auto self = weak.lock()) {
                self->streamOutput_.reset();
                self->streamDelegate_.reset();
                log("Capture stopped");
            }
            done();
        });
    });
}

void ScreenCapture::riavvia(Completion done) {
    if (streamOutput_) streamOutput_->zitto.zittisci();
    if (streamDelegate_) streamDelegate_->zitto.zittisci();
    ++flussoAttuale_;
    stop([weak = weak_from_this(), done] {
        auto self = weak.lock();
        if (!self) return;
        FrameHandler handler = self->frameHandler_ ? self->frameHandler_ : [](const SampleBuffer&) {};
        self->start(self->ultimoSchermo_, self->activeFrameRate(), handler, done);
    });
}

void ScreenCapture::updateConfigurationForDisplayChange(std::uint32_t targetDisplayID,
                                                        std::function<void(bool)> done) {
    if (!streamAvviato_) {
        log("(updateConfigurationForDisplayChange: stream nil — niente da fare)");
        sistema_.mainQueue->async([done] { done(false); });
        return;
    }
    std::int64_t realWidth = 0, realHeight = 0;
    std::string problem;
    try {
        for (const auto& d : sistema_.displays->list())
            if (d.id == targetDisplayID) {
                realWidth = d.width;
                realHeight = d.height;
            }
        if (realWidth < 1 || realHeight < 1) problem = "monitor " + std::to_string(targetDisplayID) + " is not active";
    } catch (const DisplaysError& e) {
        problem = e.what();
    }
    auto misura = misuraInUscita(std::max<std::int64_t>(1, realWidth), std::max<std::int64_t>(1, realHeight));
    CaptureConfig config = configurazione_;
    config.width = static_cast<int>(misura.width);
    config.height = static_cast<int>(misura.height);
    config.frameRate = static_cast<int>(activeFrameRate());
    config.queueDepth = static_cast<int>(std::max<std::int64_t>(1, SenderConfig::queueDepth()));
    log("🔄 ScreenCapture updateConfiguration: " + dimensioni(misura.width, misura.height, "×") + " (framebuffer reale " +
        dimensioni(realWidth, realHeight, "×") + ", scalesToFit=" + siNo(misura.clamped) + ")");

    auto failed = [misura, realWidth, realHeight](const std::string& why) {
        log("ℹ️ Aggiornamento della cattura non applicato (" + dimensioni(misura.width, misura.height, "×") +
            " da framebuffer " + dimensioni(realWidth, realHeight, "×") +
            (misura.width != realWidth || misura.height != realHeight ? ", richiede ridimensionamento" : "") +
            ") — si prosegue riavviando l'encoder sul nuovo raster. Testo di sistema, spesso fuorviante: " + why);
    };
    if (!problem.empty()) {
        failed(problem);
        sistema_.mainQueue->async([done] { done(false); });
        return;
    }
    captureQueue_.async([lato = lato_, main = sistema_.mainQueue, weak = weak_from_this(), config, misura, failed,
                         done, rate = activeFrameRate()] {
        std::optional<std::string> error;
        try {
            if (!lato->stream) throw CaptureError("the stream has ended");
            lato->stream->update(config);
            lato->frameRateDelFlusso = rate;
        } catch (const CaptureError& e) {
            error = e.what();
        }
        main->async([weak, config, error, misura, failed, done] {
            if (error) {
                failed(*error);
                done(false);
                return;
            }
            if (auto self = weak.lock()) self->configurazione_ = config;
            log("✅ ScreenCapture.updateConfiguration OK " + dimensioni(misura.width, misura.height, "×"));
            done(true);
        });
    });
}

void ScreenCapture::chiediFotogramma() {
    if (!streamAvviato_) return;
    captureQueue_.async([lato = lato_] {
        if (lato->stream) lato->stream->requestFrame();
    });
}

void ScreenCapture::leggiCampioni(std::function<void(std::int64_t)> reader) {
    captureQueue_.async([lato = lato_, reader] { reader(lato->campioniDelFlusso); });
}

std::int64_t ScreenCapture::senzaNovitaDallUltimaLettura() {
    std::int64_t d = lato_->droppedFrames - lato_->senzaNovitaLetti;
    lato_->senzaNovitaLetti = lato_->droppedFrames;
    return d < 1 ? 0 : d;
}

void ScreenCapture::Lato::primoCampione() {
    if (campioniDelFlusso++ != 0) return;
    std::int64_t ms = (adessoNs() - avvioDelFlussoNs) / 1'000'000;
    log("📸 Primo campione dalla cattura dopo " + std::to_string(ms) + " ms");
    if (primoCampioneDelFlusso) primoCampioneDelFlusso(ms, flussoDelConto);
}

void ScreenCapture::Lato::gestisciCampione(const CapturedSample& sample, const FrameHandler& handler) {
    if (!sample.status) {
        ++droppedFrames;
        return;
    }
    bool accepted = *sample.status == FrameStatus::complete ||
                    (*sample.status == FrameStatus::idle && SenderConfig::includeIdle());
    if (!accepted) {
        ++droppedFrames;
        return;
    }
    if (!sample.buffer.image) {
        ++gusciVuoti;
        ++gusciNellaFinestra;
        return;
    }
    if (sample.buffer.presentationTime) {
        double age = static_cast<double>(adessoNs() - sample.buffer.presentationTime->count()) / 1e6;
        if (age > -200 && age < 5000) etaFotogrammi.push_back(age);
    }
    timbraCattura(sample);
    ++totalFrames;
    ++framesInWindow;
    if (std::chrono::duration<double>(clock.now() - lastStatLogTime).count() >= ritmoLog) statistiche(sample.buffer);
    if (handler) handler(sample.buffer);
}

void ScreenCapture::Lato::statistiche(const SampleBuffer& buffer) {
    auto now = clock.now();
    double e = std::chrono::duration<double>(now - lastStatLogTime).count();
    double rate = static_cast<double>(framesInWindow) / e;
    std::string dims = buffer.image ? dimensioni(buffer.image->width(), buffer.image->height()) : "?";
    if (rate > fpsMassimo) fpsMassimo = rate;
    RiepilogoSessione::condiviso().impostaSchermo(dims + " · " + std::to_string(frameRateDelFlusso) +
                                                  " fps richiesti · picco " + formattaCattura("%.0f", fpsMassimo) +
                                                  "/s con modifiche");
    ritmoLog = 5.0;
    std::string gusci = gusciVuoti >= 1 ? formattaCattura(" · ⚠️ gusci vuoti %.0f/s (totale %lld)",
                                                   static_cast<double>(gusciNellaFinestra) / e,
                                                   static_cast<long long>(gusciVuoti))
                                        : "";
    log("📸 " + formattaCattura("%.1f", rate) + " fps con contenuto · totale=" + std::to_string(totalFrames) +
        " · identici=" + std::to_string(droppedFrames) + gusci + " · res=" + dims);
    if (etaFotogrammi.size() > 4) {
        std::sort(etaFotogrammi.begin(), etaFotogrammi.end());
        std::size_t n = etaFotogrammi.size();
        double mediano = etaFotogrammi[n / 2];
        double novanta = etaFotogrammi[std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.9))];
        double peggiore = etaFotogrammi.back();
        auto anticipo = std::count_if(etaFotogrammi.begin(), etaFotogrammi.end(), [](double v) { return v < 0; });
        log(formattaCattura("   ⏳ età alla consegna: mediano %.0f ms · 90%% entro %.0f ms · peggiore %.0f ms (su %d "
                     "fotogrammi, %d in anticipo sul vsync)",
                     mediano, novanta, peggiore, static_cast<int>(n), static_cast<int>(anticipo)));
    }
    etaFotogrammi.clear();
    gusciNellaFinestra = 0;
    framesInWindow = 0;
    lastStatLogTime = now;
}

bool ScreenCapture::isPermissionError(const ScreenCaptureError& error, bool preflightGranted) {
    if (!preflightGranted) return true;
    if (error.kind == ScreenCaptureError::Kind::permissionDenied) return true;
    // Only a failed set-up or start wraps an error of the layer below; the
    // other cases are this capture's own and never about access.
    if (error.kind != ScreenCaptureError::Kind::streamCreationFailed &&
        error.kind != ScreenCaptureError::Kind::streamStartFailed)
        return false;
    std::string text = error.underlying;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"permission", "declined", "rifiutat", "permess", "authoriz", "tcc"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

} // namespace orvanto
