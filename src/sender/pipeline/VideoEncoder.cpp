#include "sender/pipeline/VideoEncoder.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "platform/log/Log.hpp"
#include "sender/pipeline/SenderConfig.hpp"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace orvanto {
namespace {

// The handler runs on the thread that hands the output out, during the call.
thread_local std::uint32_t fotogrammaInUscita = 0;

constexpr std::string_view logTag = "VideoEncoder";

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

double seconds(Clock::Duration duration) { return std::chrono::duration<double>(duration).count(); }

int toInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX)); }

VideoEncoderError errorFor(const VideoEncoderBackend::Failure& failure) {
    switch (failure.stage) {
    case VideoEncoderBackend::Failure::Stage::create: return VideoEncoderError::sessionCreationFailed(failure.status);
    case VideoEncoderBackend::Failure::Stage::configure:
        return VideoEncoderError::sessionConfigurationFailed(failure.option, failure.status);
    case VideoEncoderBackend::Failure::Stage::open: break;
    }
    return VideoEncoderError::sessionPrepareFailed(failure.status);
}

std::string rates(const EncoderProfile& profile) {
    return std::to_string(profile.bitrate / 1'000'000) + " Mbps @ " + std::to_string(profile.fps) +
           " fps · GOP=" + std::to_string(profile.gop);
}

} // namespace

std::shared_ptr<VideoEncoder> VideoEncoder::create(std::int32_t width, std::int32_t height, Clock& clock,
                                                   BackendFactory backendFactory) {
    return std::shared_ptr<VideoEncoder>(new VideoEncoder(width, height, clock, std::move(backendFactory)));
}

VideoEncoder::VideoEncoder(std::int32_t width, std::int32_t height, Clock& clock, BackendFactory backendFactory)
    : clock_(clock), backendFactory_(std::move(backendFactory)), width_(width), height_(height),
      currentProfile_(EncoderProfile::highBandwidth()), lastStatLogTime_(clock.now()),
      ultimoLogOrari_(clock.now()) {}

VideoEncoderBackend::Settings VideoEncoder::settingsFor(const EncoderProfile& profile) const {
    VideoEncoderBackend::Settings settings;
    settings.codec = codec_ == Codec::hevc ? VideoCodec::hevc : VideoCodec::h264;
    settings.width = width_;
    settings.height = height_;
    settings.bitrate = profile.bitrate;
    settings.maxBitrate = profile.maxBitrate;
    settings.fps = toInt(profile.fps);
    settings.gop = toInt(profile.gop);
    return settings;
}

std::shared_ptr<VideoEncoderBackend> VideoEncoder::sessione() const {
    std::lock_guard guard(mutex_);
    return session_;
}

void VideoEncoder::createSession(const EncoderProfile& profile, EncodedHandler handler) {
    encodedHandler_ = std::move(handler);
    {
        std::lock_guard guard(mutex_);
        currentProfile_ = profile;
    }
    codec_ = SenderConfig::codec();

    std::weak_ptr<VideoEncoder> weak = weak_from_this();
    VideoEncoderBackend::Failure failure{};
    std::unique_ptr<VideoEncoderBackend> backend = backendFactory_(
        settingsFor(profile),
        [weak](const VideoEncoderBackend::Output& output) {
            if (auto self = weak.lock()) self->riceviUscita(output);
        },
        failure);
    if (!backend) throw errorFor(failure);
    {
        std::lock_guard guard(mutex_);
        session_ = std::move(backend);
    }
    const char* codecLabel = codec_ == Codec::hevc ? "HEVC Main" : "H.264 High + CABAC";
    Log::line(logTag, "✅ Encoder ready · " + std::to_string(width_) + "x" + std::to_string(height_) + " · " +
                          codecLabel + " · profile=" + profile.label + " · " + rates(profile));
}

void VideoEncoder::applyProfile(const EncoderProfile& profile) {
    std::shared_ptr<VideoEncoderBackend> backend;
    EncoderProfile old;
    {
        std::lock_guard guard(mutex_);
        backend = session_;
        old = currentProfile_;
        if (!backend) {
            currentProfile_ = profile;
            return;
        }
    }
    if (auto failure = backend->reconfigure(settingsFor(profile))) {
        Log::line(logTag, "❌ applyProfile fallito (" + errorFor(*failure).description() +
                              ") — encoder mantiene profilo " + old.label);
        return;
    }
    {
        std::lock_guard guard(mutex_);
        currentProfile_ = profile;
    }
    Log::line(logTag, "🔄 Encoder profile cambiato: " + old.label + " → " + profile.label + " · " + rates(profile));
}

void VideoEncoder::encode(const SampleBuffer& sample) {
    ++entrati_;
    auto backend = sessione();
    if (!backend) return;
    if (!sample.image) {
        ++senzaImmagine_;
        return;
    }
    registraOrari(sample);

    bool forceKeyframe;
    {
        std::lock_guard guard(keyframeLock_);
        forceKeyframe = keyframeRichiesto_;
        keyframeRichiesto_ = false;
    }
    tracciaFotogramma(TracciaFotogrammi::Tappa::encodeIn, sample.image->fotogramma());
    // A request taken here is spent even when the picture is refused.
    int status = backend->encode(sample.image, forceKeyframe);
    if (status == 0) return;
    std::int64_t n;
    {
        std::lock_guard guard(contatoreUscitaLock_);
        n = ++rifiutatiSubito_;
    }
    if (n % 100 == 1) {
        Log::line(logTag, "⚠️ libavcodec ha rifiutato il fotogramma sul momento (stato=" + std::to_string(status) +
                              ") — rifiuti finora: " + std::to_string(n));
    }
}

void VideoEncoder::registraOrari(const SampleBuffer& sample) {
    if (ptsPrecedente_ && sample.presentationTime) {
        double d = std::chrono::duration<double, std::milli>(*sample.presentationTime - *ptsPrecedente_).count();
        if (d <= 0) ++orariNonAvanzati_;
        scartiMinimi_.push_back(d);
    }
    ptsPrecedente_ = sample.presentationTime;

    const auto now = clock_.now();
    if (seconds(now - ultimoLogOrari_) < 5.0 || scartiMinimi_.size() <= 10) return;
    ultimoLogOrari_ = now;
    std::vector<double> sorted = scartiMinimi_;
    std::sort(sorted.begin(), sorted.end());
    std::int64_t rifiutati, falliti;
    {
        std::lock_guard guard(contatoreUscitaLock_);
        rifiutati = rifiutatiSubito_;
        falliti = fallitiInCallback_;
    }
    std::string suffix;
    if (rifiutati > 0 || falliti > 0 || senzaImmagine_ > 0) {
        suffix = format(" · ⚠️ da inizio sessione: rifiutati subito %lld · falliti in codifica %lld · senza immagine %lld",
                        static_cast<long long>(rifiutati), static_cast<long long>(falliti),
                        static_cast<long long>(senzaImmagine_));
    }
    Log::line(logTag, format("   ⏱ orari: mediano %.1f ms · minimo %.1f ms · %lld fermi · consegnati a libavcodec "
                             "%lld in questa finestra%s",
                             sorted[sorted.size() / 2], sorted.front(), static_cast<long long>(orariNonAvanzati_),
                             static_cast<long long>(entrati_ - senzaImmagine_), suffix.c_str()));
    entrati_ = 0;
    senzaImmagine_ = 0;
    orariNonAvanzati_ = 0;
    scartiMinimi_.clear();
}

void VideoEncoder::riceviUscita(const VideoEncoderBackend::Output& output) {
    const bool illeggibile = output.status == VideoEncoderBackend::damagedOutput;
    std::int64_t n = 0;
    {
        std::lock_guard guard(contatoreUscitaLock_);
        if (output.status == 0) {
            ++usciti_;
        } else {
            ++fallitiInCallback_;
            if (illeggibile) n = ++illeggibili_;
        }
    }
    if (output.status != 0) {
        // Never send a damaged frame: the receiver would decode garbage until
        // the next keyframe, so ask for that keyframe now.
        if (illeggibile) {
            requestKeyframe();
            if (n % 100 == 1) {
                Log::line(logTag, "⚠️ uscita dell'encoder non in forma Annex-B — fotogramma scartato, chiesto un "
                                  "keyframe · finora " + std::to_string(n));
            }
        }
        return;
    }

    const auto size = static_cast<std::int64_t>(output.bytes.size());
    std::optional<std::string> statLine;
    std::optional<std::string> oltreTetto;
    {
        std::lock_guard guard(mutex_);
        ++totalEncoded_;
        totalBytes_ += size;
        bytesInWindow_ += size;
        ++framesInWindow_;
        if (output.keyframe) ++keyframes_;

        const auto now = clock_.now();
        const double elapsed = seconds(now - lastStatLogTime_);
        if (elapsed >= ritmoLog_) {
            const double fps = double(framesInWindow_) / elapsed;
            const double kbps = double(bytesInWindow_) * 8 / elapsed / 1000;
            const std::int64_t ceiling = currentProfile_.maxBitrate / 1000;
            std::string suffix;
            if (kbps > double(ceiling)) {
                oltreTetto = format("picco %.1f Mbps su un tetto di %.1f", kbps / 1000, double(ceiling) / 1000);
                ritmoLog_ = 1.0;
                suffix = " ⚠️ OLTRE IL TETTO " + std::string(ErrorCode(ErrorCode::avvisoBandaOltreTetto).code());
            } else {
                ritmoLog_ = 5.0;
            }
            statLine = "🎞  encode: " + format("%.1f", fps) + " fps · " + format("%.0f", kbps) + "/" +
                       std::to_string(ceiling) + " kbps" + suffix + " · totale=" + std::to_string(totalEncoded_) +
                       " frame, " + std::to_string(keyframes_) + " keyframes, " +
                       std::to_string(totalBytes_ / 1024) + " KB";
            framesInWindow_ = 0;
            bytesInWindow_ = 0;
            lastStatLogTime_ = now;
        }
    }
    if (oltreTetto) RiepilogoSessione::condiviso().registraAvviso(ErrorCode::avvisoBandaOltreTetto, *oltreTetto);
    if (statLine) Log::line(logTag, *statLine);
    if (!encodedHandler_) return;
    fotogrammaInUscita = output.fotogramma;
    encodedHandler_(output.bytes, output.keyframe);
    fotogrammaInUscita = 0;
}

std::uint32_t VideoEncoder::fotogrammaDellUscita() { return fotogrammaInUscita; }

void VideoEncoder::requestKeyframe() {
    std::lock_guard guard(keyframeLock_);
    keyframeRichiesto_ = true;
}

void VideoEncoder::stop() {
    std::shared_ptr<VideoEncoderBackend> backend;
    {
        std::lock_guard guard(mutex_);
        backend = std::move(session_);
    }
    if (!backend) return;
    backend->stop();
    std::string line;
    {
        std::lock_guard guard(mutex_);
        line = "Encoder stopped (totale frame=" + std::to_string(totalEncoded_) + ", keyframe=" +
               std::to_string(keyframes_) + ", byte=" + std::to_string(totalBytes_) + ")";
    }
    Log::line(logTag, line);
}

std::int64_t VideoEncoder::prelevaUsciti() {
    std::lock_guard guard(contatoreUscitaLock_);
    return std::exchange(usciti_, 0);
}

std::int64_t VideoEncoder::rifiutiNuovi() {
    std::lock_guard guard(contatoreUscitaLock_);
    const std::int64_t c = rifiutatiSubito_ + fallitiInCallback_;
    const std::int64_t n = c - rifiutatiGiaLetti_;
    rifiutatiGiaLetti_ = c;
    return std::max<std::int64_t>(n, 0);
}

EncoderProfile VideoEncoder::currentProfile() const {
    std::lock_guard guard(mutex_);
    return currentProfile_;
}

std::int64_t VideoEncoder::totalEncoded() const {
    std::lock_guard guard(mutex_);
    return totalEncoded_;
}

std::int64_t VideoEncoder::keyframes() const {
    std::lock_guard guard(mutex_);
    return keyframes_;
}

std::int64_t VideoEncoder::totalBytes() const {
    std::lock_guard guard(mutex_);
    return totalBytes_;
}

} // namespace orvanto
