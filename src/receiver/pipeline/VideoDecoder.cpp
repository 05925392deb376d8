#include "receiver/pipeline/VideoDecoder.hpp"

#include "diagnostics/RiepilogoSessione.hpp"
#include "foundation/ErrorCode.hpp"
#include "foundation/TracciaFotogrammi.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Log.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace orvanto {
namespace {

constexpr std::string_view logTag = "VideoDecoder";

// Frames waiting for the decode queue: about 130 ms of a 60 Hz stream, and
// never more memory than the reassembler may hold for its own frames.
constexpr int maxQueuedFrames = 8;
constexpr std::size_t maxQueuedBytes = 64u << 20;

// ORVANTO_TEST_RIFIUTA_OLTRE: pretend that the decoder is missing, or that
// it refuses streams above a size.
struct TestSwitch {
    bool missingDecoder = false;
    std::optional<std::pair<int, int>> limit;
};

std::optional<int> positive(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

TestSwitch parseTestSwitch(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    TestSwitch result;
    if (value == "formato") {
        result.missingDecoder = true;
        return result;
    }
    std::vector<std::string_view> pieces;
    std::string_view rest = value;
    while (!rest.empty()) {
        const std::size_t cut = rest.find('x');
        if (cut != 0) pieces.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    if (pieces.size() == 2) {
        auto width = positive(pieces[0]);
        auto height = positive(pieces[1]);
        if (width && height) result.limit = std::pair{*width, *height};
    }
    return result;
}

// Read once per process, at the first session set-up, and then kept.
const TestSwitch& testSwitch() {
    static const TestSwitch value = [] {
        const char* text = std::getenv("ORVANTO_TEST_RIFIUTA_OLTRE");
        return text ? parseTestSwitch(text) : TestSwitch{};
    }();
    return value;
}

std::string size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

bool differs(const std::optional<std::vector<std::uint8_t>>& stored, std::span<const std::uint8_t> unit) {
    return !stored || !std::equal(stored->begin(), stored->end(), unit.begin(), unit.end());
}

std::vector<std::uint8_t> copy(std::span<const std::uint8_t> unit) { return {unit.begin(), unit.end()}; }

bool carriesKeyframe(std::span<const std::uint8_t> frame) {
    const auto units = VideoDecoder::nalUnits(frame);
    return std::any_of(units.begin(), units.end(), [](auto unit) {
        return VideoDecoder::parameterSetCodec(unit) != DetectedCodec::unknown;
    });
}

} // namespace

// --- Analysis ---------------------------------------------------------------

std::vector<std::span<const std::uint8_t>> VideoDecoder::nalUnits(std::span<const std::uint8_t> frame) {
    std::vector<std::size_t> starts;
    // Every 00 00 00 01 ends in its only non-zero byte: look for the 01s.
    const std::uint8_t* data = frame.data();
    std::size_t from = 3;
    while (from < frame.size()) {
        const void* one = std::memchr(data + from, 1, frame.size() - from);
        if (!one) break;
        const std::size_t at = std::size_t(static_cast<const std::uint8_t*>(one) - data);
        if (data[at - 1] == 0 && data[at - 2] == 0 && data[at - 3] == 0) starts.push_back(at - 3);
        from = at + 1;
    }
    std::vector<std::span<const std::uint8_t>> units;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t begin = starts[i] + 4;
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : frame.size();
        if (end > begin) units.push_back(frame.subspan(begin, end - begin));
    }
    return units;
}

DetectedCodec VideoDecoder::parameterSetCodec(std::span<const std::uint8_t> unit) {
    if (unit.empty()) return DetectedCodec::unknown;
    if (unit.size() >= 2 && unit[0] == 0x40 && (unit[1] >> 3) == 0 && (unit[1] & 0x07) != 0) {
        return DetectedCodec::hevc;
    }
    if ((unit[0] & 0x80) == 0 && (unit[0] & 0x1f) == 7 && (unit[0] & 0x60) != 0) return DetectedCodec::h264;
    return DetectedCodec::unknown;
}

VideoDecoder::Analysis VideoDecoder::analyseFrame(std::span<const std::uint8_t> frame, DetectedCodec codec) {
    Analysis analysis;
    analysis.codec = codec;
    for (auto unit : nalUnits(frame)) {
        if (DetectedCodec told = parameterSetCodec(unit); told != DetectedCodec::unknown) analysis.codec = told;
        std::optional<std::span<const std::uint8_t>>* set = nullptr;
        bool slice = false;
        if (analysis.codec == DetectedCodec::hevc) {
            const int type = (unit[0] >> 1) & 0x3f;
            slice = type <= 9 || (type >= 16 && type <= 21);
            set = type == 32 ? &analysis.vps : type == 33 ? &analysis.sps : type == 34 ? &analysis.pps : nullptr;
        } else {
            // Also while the codec is unknown: slices of an H.264 stream
            // joined mid-way are sorted before its first SPS.
            const int type = unit[0] & 0x1f;
            slice = type == 1 || type == 5;
            set = type == 7 ? &analysis.sps : type == 8 ? &analysis.pps : nullptr;
        }
        if (slice) analysis.slices.push_back(unit);
        if (set) *set = unit;
        if (slice || set) analysis.decodable.push_back(unit);
    }
    return analysis;
}

// --- Decoder ----------------------------------------------------------------

VideoDecoder::VideoDecoder(Clock& clock, BackendFactory backendFactory)
    : clock_(clock),
      backendFactory_(backendFactory ? std::move(backendFactory)
                                     : [](VideoCodec codec, VideoDecoderBackend::Failure& failure) {
                                           return VideoDecoderBackend::create(codec, failure);
                                       }),
      lastStatLog_(clock.now()), queue_(std::make_unique<DispatchQueue>("orvanto.decode")) {}

VideoDecoder::~VideoDecoder() {
    {
        std::lock_guard guard(intakeLock_);
        ++generation_;
    }
    // Runs out (unread) what is still queued and joins the thread while
    // everything the work uses is still here.
    queue_.reset();
}

void VideoDecoder::decode(std::span<const std::uint8_t> frame, std::uint32_t fotogramma) {
    std::uint64_t generation = 0;
    bool askForKeyframe = false;
    std::optional<std::string> line;
    {
        std::lock_guard guard(intakeLock_);
        if (skippingToKeyframe_ && !carriesKeyframe(frame)) {
            ++framesSkippedBehind_;
            return;
        }
        if (queuedFrames_ >= maxQueuedFrames || queuedBytes_ + frame.size() > maxQueuedBytes) {
            ++framesSkippedBehind_;
            askForKeyframe = true;
            if (!skippingToKeyframe_) {
                line = "⏩ decodifica in ritardo (" + std::to_string(queuedFrames_) +
                       " fotogrammi in coda): salto fino al prossimo keyframe e lo chiedo · saltati finora " +
                       std::to_string(framesSkippedBehind_);
            }
            skippingToKeyframe_ = true;
        } else {
            skippingToKeyframe_ = false;
            ++queuedFrames_;
            queuedBytes_ += frame.size();
            generation = generation_;
        }
    }
    if (askForKeyframe) {
        if (line) Log::line(logTag, *line);
        if (onNeedKeyframe) onNeedKeyframe();
        return;
    }
    // The queue belongs to this decoder and is joined before it goes.
    queue_->async([this, generation, fotogramma, bytes = copy(frame)] { run(generation, bytes, fotogramma); });
}

void VideoDecoder::run(std::uint64_t generation, const std::vector<std::uint8_t>& frame, std::uint32_t fotogramma) {
    {
        std::lock_guard guard(intakeLock_);
        --queuedFrames_;
        queuedBytes_ -= frame.size();
        if (generation != generation_) return;
    }
    fotogrammaInCorso_ = fotogramma;
    decodeFrame(frame);
}

void VideoDecoder::decodeFrame(std::span<const std::uint8_t> frame) {
    const Analysis analysis = analyseFrame(frame, detectedCodec_);
    const DetectedCodec codec = analysis.codec;
    if (codec != detectedCodec_) {
        if (detectedCodec_ != DetectedCodec::unknown) {
            // Another codec's parameter set: the stream changed codec.
            session_.reset();
            formatDescription_.reset();
            sps_.reset();
            pps_.reset();
            vps_.reset();
        }
        detectedCodec_ = codec;
        Log::line(logTag, codec == DetectedCodec::hevc ? "🎬 Codec riconosciuto: HEVC" : "🎬 Codec riconosciuto: H.264");
    }

    if (codec == DetectedCodec::h264 && analysis.sps && analysis.pps &&
        (differs(sps_, *analysis.sps) || differs(pps_, *analysis.pps))) {
        sps_ = copy(*analysis.sps);
        pps_ = copy(*analysis.pps);
        createSession(analysis, frame);
    } else if (codec == DetectedCodec::hevc && analysis.vps && analysis.sps && analysis.pps &&
               (differs(vps_, *analysis.vps) || differs(sps_, *analysis.sps) || differs(pps_, *analysis.pps))) {
        vps_ = copy(*analysis.vps);
        sps_ = copy(*analysis.sps);
        pps_ = copy(*analysis.pps);
        createSession(analysis, frame);
    }

    if (session_ && formatDescription_) {
        // A frame without slices has no picture to ask for.
        if (!analysis.slices.empty()) submit(analysis, frame);
        logStatistics();
    } else if (!analysis.slices.empty() && totalErrors() == 0) {
        Log::line(logTag, "⏳ Slice senza session pronta — in attesa di keyframe con SPS+PPS");
    }
}

VideoCodec VideoDecoder::videoCodec() const {
    return detectedCodec_ == DetectedCodec::hevc ? VideoCodec::hevc : VideoCodec::h264;
}

std::span<const std::uint8_t> VideoDecoder::accessUnit(const Analysis& analysis, std::span<const std::uint8_t> frame) {
    // The units are disjoint parts of the frame, each behind its own start
    // code: when they and their codes fill it, the frame is the unit.
    std::size_t covered = 0;
    for (auto unit : analysis.decodable) covered += unit.size() + 4;
    if (covered == frame.size()) return frame;
    packet_.clear();
    for (auto unit : analysis.decodable) {
        packet_.insert(packet_.end(), {0, 0, 0, 1});
        packet_.insert(packet_.end(), unit.begin(), unit.end());
    }
    return packet_;
}

void VideoDecoder::createSession(const Analysis& analysis, std::span<const std::uint8_t> frame) {
    const bool hevc = detectedCodec_ == DetectedCodec::hevc;
    if (!sps_ || !pps_ || (hevc && !vps_)) return;
    session_.reset();
    formatDescription_.reset();

    int width = 0;
    int height = 0;
    if (int status = VideoDecoderBackend::streamSize(videoCodec(), accessUnit(analysis, frame), width, height);
        status != 0) {
        Log::line(logTag, std::string("❌ av_parser_parse2 failed: codec=") + (hevc ? "hevc" : "h264") +
                              " status=" + std::to_string(status));
        return;
    }
    std::string sizes = "SPS=" + std::to_string(sps_->size()) + "b, PPS=" + std::to_string(pps_->size()) + "b";
    if (hevc) sizes = "VPS=" + std::to_string(vps_->size()) + "b, " + sizes;
    Log::line(logTag, std::string("📐 Nuovo formato ") + (hevc ? "HEVC" : "H.264") + ": " + size(width, height) +
                          " (" + sizes + ")");
    formatDescription_ = FormatDescription{width, height};

    const TestSwitch& test = testSwitch();
    if (test.missingDecoder) {
        Log::line(logTag, "🧪 PROVA — fingo che manchi il decodificatore per questo codec");
        reportSetupFailure(statusNoDecoder, width, height);
        return;
    }
    if (test.limit && (width > test.limit->first || height > test.limit->second)) {
        Log::line(logTag, "🧪 PROVA — rifiuto forzato: " + size(width, height) + " supera il limite di prova " +
                              size(test.limit->first, test.limit->second));
        reportSetupFailure(statusSizeRefused, width, height);
        return;
    }

    VideoDecoderBackend::Failure failure{};
    auto session = backendFactory_(videoCodec(), failure);
    if (!session) {
        Log::line(logTag, "❌ avcodec_open2 failed: status=" + std::to_string(failure.status) + " (" +
                              VideoDecoderBackend::errorName(failure.status) + ") · " + size(width, height));
        reportSetupFailure(failure.decoderMissing ? statusNoDecoder : failure.status, width, height);
        return;
    }
    session_ = std::move(session);
    Log::line(logTag, "✅ Decompression session pronta · " + size(width, height) + " · NV12 video range · " +
                          session_->decoderName());
}

void VideoDecoder::reportSetupFailure(std::int32_t status, int width, int height) {
    if (didReportSetupFailure_) return;
    didReportSetupFailure_ = true;
    if (onSetupFailed) onSetupFailed(detectedCodec_ == DetectedCodec::hevc ? "HEVC" : "H.264", status, width, height);
}

void VideoDecoder::submit(const Analysis& analysis, std::span<const std::uint8_t> frame) {
    const auto unit = accessUnit(analysis, frame);
    {
        std::lock_guard guard(pendingLock_);
        ++pendingDecodes_;
    }
    tracciaFotogramma(TracciaFotogrammi::Tappa::decodeIn, fotogrammaInCorso_);
    // Our sender puts the parameter sets in front of every keyframe, and only there.
    keyframeInCorso_ = analysis.sps.has_value();
    const int status =
        session_->decode(unit, [this](const VideoDecoderBackend::Output& output) { didDecode(output); });
    if (status != 0) {
        std::int64_t n;
        {
            std::lock_guard guard(pendingLock_);
            pendingDecodes_ = std::max<std::int64_t>(pendingDecodes_ - 1, 0);
            n = ++totalErrors_;
        }
        if (n < 6 || n % 50 == 1) {
            const std::string name = VideoDecoderBackend::errorName(status);
            const ErrorCode code = ErrorCode::avvisoErroriDecodifica;
            RiepilogoSessione::condiviso().registraAvviso(code, "stato " + std::to_string(status) + " (" + name + ")");
            Log::line(logTag, "⚠️ [" + std::string(code.code()) + "] Decode error #" + std::to_string(n) +
                                  ": status=" + std::to_string(status) + " (" + name +
                                  ") · sliceSize=" + std::to_string(unit.size()) + "b");
        }
        guasto();
    }
    totalSlicesSubmitted_ += std::int64_t(analysis.slices.size());
}

void VideoDecoder::didDecode(const VideoDecoderBackend::Output& output) {
    const bool picture = output.status == 0 && output.picture;
    {
        std::lock_guard guard(pendingLock_);
        pendingDecodes_ = std::max<std::int64_t>(pendingDecodes_ - 1, 0);
        if (picture) {
            ++totalDecoded_;
            ++framesInWindow_;
        } else {
            ++totalErrors_;
        }
    }
    if (!picture) return guasto();
    if (attesaKeyframe_) {
        if (!keyframeInCorso_) {
            {
                std::lock_guard guard(pendingLock_);
                ++immaginiTrattenute_;
            }
            if (onImmagineGuasta) onImmagineGuasta();
            return;
        }
        attesaKeyframe_ = false;
        Log::line(logTag, "✅ keyframe decodificato intero: riprendo a mostrare le immagini");
    }
    // Sessions decode with low delay: the picture is the unit's in decode.
    output.picture->numera(fotogrammaInCorso_);
    tracciaFotogramma(TracciaFotogrammi::Tappa::decodeOut, fotogrammaInCorso_);
    if (decodedHandler) decodedHandler(output.picture);
}

void VideoDecoder::guasto() {
    if (!std::exchange(attesaKeyframe_, true))
        Log::line(logTag, "⚠️ immagine non decodificata intera: resta l'ultima buona finché un keyframe non arriva intero — lo chiedo");
    if (onImmagineGuasta) onImmagineGuasta();
}

void VideoDecoder::logStatistics() {
    const auto now = clock_.now();
    const double elapsed = std::chrono::duration<double>(now - lastStatLog_).count();
    if (elapsed < 1) return;
    double fps;
    std::int64_t pending, decoded, errors;
    {
        std::lock_guard guard(pendingLock_);
        fps = double(framesInWindow_) / elapsed;
        framesInWindow_ = 0;
        pending = pendingDecodes_;
        decoded = totalDecoded_;
        errors = totalErrors_;
    }
    lastMeasuredFps_ = fps;
    lastStatLog_ = now;
    // A steady stream says nothing new; errors and a full decoder always do.
    const bool satura = pending > 5;
    if (!statisticheScritte_.nuova({fps}) && errors == erroriScritti_ && !satura) return;
    erroriScritti_ = errors;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", fps);
    Log::line(logTag, std::string("🖼  decode: ") + rate + " fps · pending=" + std::to_string(pending) +
                          " · totale=" + std::to_string(decoded) + " decoded, " +
                          std::to_string(totalSlicesSubmitted_.load()) + " submitted, " + std::to_string(errors) +
                          " errors" + (satura ? " · ⚠️ decoder satura" : ""));
}

void VideoDecoder::stop() {
    {
        std::lock_guard guard(intakeLock_);
        ++generation_;
        skippingToKeyframe_ = false;
    }
    // On the decode queue, so that no decode runs under the tear-down.
    queue_->sync([this] { tearDown(); });
}

void VideoDecoder::tearDown() {
    didReportSetupFailure_ = false;
    attesaKeyframe_ = false;
    statisticheScritte_.azzera();
    detectedCodec_ = DetectedCodec::unknown;
    sps_.reset();
    pps_.reset();
    vps_.reset();
    formatDescription_.reset();
    if (!session_) return;
    session_.reset();
    std::int64_t decoded, errors;
    {
        std::lock_guard guard(pendingLock_);
        decoded = totalDecoded_;
        errors = totalErrors_;
    }
    Log::line(logTag, "Decoder stopped (totale=" + std::to_string(decoded) + " frames decoded, " +
                          std::to_string(totalSlicesSubmitted_.load()) + " slices submitted, " +
                          std::to_string(errors) + " errors)");
}

void VideoDecoder::waitUntilDecoded() {
    queue_->sync([] {});
}

std::int64_t VideoDecoder::decodedCount() const {
    std::lock_guard guard(pendingLock_);
    return totalDecoded_;
}

std::int64_t VideoDecoder::totalErrors() const {
    std::lock_guard guard(pendingLock_);
    return totalErrors_;
}

double VideoDecoder::lastMeasuredFps() const { return lastMeasuredFps_; }

std::int64_t VideoDecoder::totalSlicesSubmitted() const { return totalSlicesSubmitted_; }

std::int64_t VideoDecoder::framesSkippedBehind() const {
    std::lock_guard guard(intakeLock_);
    return framesSkippedBehind_;
}

std::int64_t VideoDecoder::immaginiTrattenute() const {
    std::lock_guard guard(pendingLock_);
    return immaginiTrattenute_;
}

DetectedCodec VideoDecoder::detectedCodec() const { return detectedCodec_; }

} // namespace orvanto
