#include "platform/video/VideoEncoderBackend.hpp"

#include "platform/log/Log.hpp"
#include "platform/video/AnnexB.hpp"
#include "platform/video/HardwareDecode.hpp"
#include "platform/video/LibavLog.hpp"
#include "platform/video/LibavPointers.hpp"
#include "platform/video/VideoAcceleration.hpp"
#include "platform/video/VideoEncoderSession.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace orvanto {

const int VideoEncoderBackend::damagedOutput = AVERROR_INVALIDDATA;

namespace {

constexpr std::string_view encoderTag = "VideoEncoder";

using libav::Buffer;
using libav::Frame;
using libav::Packet;

struct PoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};

struct Option {
    const char* name;
    const char* value;
};

// What differs between the encoders we drive.
struct Flavour {
    const char* encoder;
    bool hardware;
    AVPixelFormat input;
    // Options that must hold: the profile (High with CABAC for H.264).
    std::vector<Option> required;
    // Options for speed and latency that only some versions know.
    std::vector<Option> optional;
    // Whether a running session takes new rates without being rebuilt.
    bool ratesInPlace;
};

Flavour softwareFlavour(VideoCodec codec) {
    if (codec == VideoCodec::hevc) {
        return {"libx265", false, AV_PIX_FMT_YUV420P, {{"profile", "main"}},
                {{"preset", "ultrafast"},
                 {"tune", "zerolatency"},
                 {"forced-idr", "1"},
                 // Periodic keyframes as IDR rather than CRA, and x265's
                 // banner kept off standard error.
                 {"x265-params", "open-gop=0:log-level=error"}},
                false};
    }
    // superfast is the quickest preset that keeps CABAC.
    return {"libx264", false, AV_PIX_FMT_NV12, {{"profile", "high"}, {"coder", "cabac"}},
            {{"preset", "superfast"}, {"tune", "zerolatency"}, {"forced-idr", "1"}}, true};
}

Flavour hardwareFlavour(VideoCodec codec) {
    if (codec == VideoCodec::hevc) {
        return {"hevc_vaapi", true, AV_PIX_FMT_VAAPI, {{"profile", "main"}}, {{"async_depth", "1"}},
                false};
    }
    return {"h264_vaapi", true, AV_PIX_FMT_VAAPI, {{"profile", "high"}, {"coder", "cabac"}},
            {{"async_depth", "1"}}, false};
}

std::string errorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

void logSoftwareFallbackOnce(const std::string& reason, const std::string& encoder) {
    static std::once_flag once;
    std::call_once(once, [&] {
        Log::line(encoderTag, "ℹ️ nessun encoder hardware (" + reason + ") — codifica software con " + encoder);
    });
}

int evenBelow(int size) { return size & ~1; }

// One opened libavcodec context.
class FfmpegSession final : public VideoEncoderSession {
public:
    static std::unique_ptr<FfmpegSession> open(const Flavour& flavour, const VideoEncoderBackend::Settings& s,
                                               const std::string& device, VideoEncoderBackend::Failure& failure) {
        const AVCodec* codec = avcodec_find_encoder_by_name(flavour.encoder);
        if (!codec) {
            failure = {VideoEncoderBackend::Failure::Stage::create, {}, AVERROR_ENCODER_NOT_FOUND};
            return nullptr;
        }
        std::unique_ptr<FfmpegSession> session(new FfmpegSession(flavour));
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        if (!ctx) {
            failure = {VideoEncoderBackend::Failure::Stage::create, {}, AVERROR(ENOMEM)};
            return nullptr;
        }
        session->ctx_ = ctx;
        int fps = std::max(s.fps, 1);
        ctx->width = evenBelow(s.width);
        ctx->height = evenBelow(s.height);
        ctx->pix_fmt = flavour.input;
        ctx->time_base = {1, fps};
        ctx->framerate = {fps, 1};
        ctx->max_b_frames = 0;
        ctx->color_range = AVCOL_RANGE_MPEG;
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_BT709;
        ctx->colorspace = AVCOL_SPC_BT709;
        if (flavour.hardware) {
            int status = session->attachHardware(device);
            if (status < 0) {
                failure = {VideoEncoderBackend::Failure::Stage::create, {}, status};
                return nullptr;
            }
        }

        for (const Option& option : flavour.optional) {
            int status = av_opt_set(ctx->priv_data, option.name, option.value, 0);
            if (status < 0) {
                Log::line(encoderTag, std::string("⚠️ proprietà opzionale non supportata: ") + option.name +
                                      " (status=" + std::to_string(status) + ") — encoder continua senza");
            }
        }
        for (const Option& option : flavour.required) {
            int status = av_opt_set(ctx->priv_data, option.name, option.value, 0);
            if (status < 0) {
                failure = {VideoEncoderBackend::Failure::Stage::configure, option.name, status};
                return nullptr;
            }
        }
        if (auto failed = session->setRates(s)) {
            failure = *failed;
            return nullptr;
        }
        if (int status = av_opt_set_int(ctx, "g", s.gop, 0); status < 0) {
            failure = {VideoEncoderBackend::Failure::Stage::configure, "g", status};
            return nullptr;
        }
        if (int status = avcodec_open2(ctx, codec, nullptr); status < 0) {
            failure = {VideoEncoderBackend::Failure::Stage::open, {}, status};
            return nullptr;
        }
        return session;
    }

    ~FfmpegSession() override { avcodec_free_context(&ctx_); }

    // The average rate, and a ceiling of maxBitrate over any one second: a
    // rate-control buffer that holds one second at the ceiling.
    std::optional<VideoEncoderBackend::Failure> setRates(const VideoEncoderBackend::Settings& s) override {
        for (auto [name, value] : {std::pair<const char*, std::int64_t>{"b", s.bitrate},
                                   {"maxrate", s.maxBitrate},
                                   {"bufsize", s.maxBitrate}}) {
            if (int status = av_opt_set_int(ctx_, name, value, 0); status < 0) {
                return VideoEncoderBackend::Failure{VideoEncoderBackend::Failure::Stage::configure, name,
                                                    status};
            }
        }
        return std::nullopt;
    }

    int send(const std::shared_ptr<const PixelBuffer>& picture, bool forceKeyframe) override {
        Frame frame(av_frame_alloc());
        if (!frame) return AVERROR(ENOMEM);
        int status = flavour_.input == AV_PIX_FMT_YUV420P ? fillPlanar(*frame, picture)
                                                           : fillNv12(*frame, picture);
        if (status < 0) return status;
        if (flavour_.hardware) {
            Frame surface(av_frame_alloc());
            if (!surface) return AVERROR(ENOMEM);
            if ((status = av_hwframe_get_buffer(ctx_->hw_frames_ctx, surface.get(), 0)) < 0) return status;
            if ((status = av_hwframe_transfer_data(surface.get(), frame.get(), 0)) < 0) return status;
            frame = std::move(surface);
        }
        numeri_[static_cast<std::size_t>(nextPts_) % numeri_.size()] = picture->fotogramma();
        frame->pts = nextPts_++;
        frame->pict_type = forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        return avcodec_send_frame(ctx_, frame.get());
    }

    int receive(std::vector<std::uint8_t>& annexB, bool& keyframe, std::uint32_t& fotogramma) override {
        if (!packet_) packet_.reset(av_packet_alloc());
        if (!packet_) return AVERROR(ENOMEM);
        const int status = avcodec_receive_packet(ctx_, packet_.get());
        if (status < 0) return status;
        const bool rewritten =
            AnnexB::rewriteStartCodes({packet_->data, static_cast<std::size_t>(packet_->size)}, annexB);
        keyframe = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        fotogramma = packet_->pts == AV_NOPTS_VALUE ? 0
                                                     : numeri_[static_cast<std::size_t>(packet_->pts) % numeri_.size()];
        av_packet_unref(packet_.get());
        return rewritten ? 0 : VideoEncoderBackend::damagedOutput;
    }

    void drain() override { avcodec_send_frame(ctx_, nullptr); }

    bool ratesInPlace() const override { return flavour_.ratesInPlace; }
    bool hardware() const override { return flavour_.hardware; }
    std::string name() const override { return flavour_.encoder; }

private:
    explicit FfmpegSession(Flavour flavour) : flavour_(std::move(flavour)) {}

    int attachHardware(const std::string& device) {
        AVBufferRef* deviceRef = nullptr;
        int status = av_hwdevice_ctx_create(&deviceRef, AV_HWDEVICE_TYPE_VAAPI, device.c_str(), nullptr, 0);
        if (status < 0) return status;
        Buffer deviceBuffer(deviceRef);
        Buffer frames(av_hwframe_ctx_alloc(deviceRef));
        if (!frames) return AVERROR(ENOMEM);
        auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesContext->format = AV_PIX_FMT_VAAPI;
        framesContext->sw_format = AV_PIX_FMT_NV12;
        framesContext->width = ctx_->width;
        framesContext->height = ctx_->height;
        framesContext->initial_pool_size = 4;
        if ((status = av_hwframe_ctx_init(frames.get())) < 0) return status;
        ctx_->hw_frames_ctx = frames.release();
        return 0;
    }

    // Lends the picture's memory to the frame, which keeps the picture alive
    // for as long as the encoder holds the frame.
    static AVBufferRef* wrap(const std::shared_ptr<const PixelBuffer>& picture, const std::uint8_t* data,
                             std::size_t size) {
        auto* holder = new std::shared_ptr<const PixelBuffer>(picture);
        AVBufferRef* buffer = av_buffer_create(
            const_cast<std::uint8_t*>(data), size,
            [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const PixelBuffer>*>(opaque); },
            holder, AV_BUFFER_FLAG_READONLY);
        if (!buffer) delete holder;
        return buffer;
    }

    void setPictureProperties(AVFrame& frame, AVPixelFormat format) const {
        frame.format = format;
        frame.width = ctx_->width;
        frame.height = ctx_->height;
        frame.color_range = AVCOL_RANGE_MPEG;
        frame.color_primaries = AVCOL_PRI_BT709;
        frame.color_trc = AVCOL_TRC_BT709;
        frame.colorspace = AVCOL_SPC_BT709;
    }

    int fillNv12(AVFrame& frame, const std::shared_ptr<const PixelBuffer>& picture) const {
        const std::uint8_t* begin = picture->luma();
        const std::uint8_t* end = picture->chroma() + static_cast<std::size_t>(picture->chromaStride()) *
                                                          static_cast<std::size_t>(picture->chromaHeight());
        frame.buf[0] = wrap(picture, begin, static_cast<std::size_t>(end - begin));
        if (!frame.buf[0]) return AVERROR(ENOMEM);
        setPictureProperties(frame, AV_PIX_FMT_NV12);
        frame.data[0] = const_cast<std::uint8_t*>(picture->luma());
        frame.linesize[0] = picture->lumaStride();
        frame.data[1] = const_cast<std::uint8_t*>(picture->chroma());
        frame.linesize[1] = picture->chromaStride();
        return 0;
    }

    // libx265 reads planar 4:2:0: the luma plane is lent as it is, the
    // interleaved chroma is split into two planes.
    int fillPlanar(AVFrame& frame, const std::shared_ptr<const PixelBuffer>& picture) {
        const int chromaWidth = ctx_->width / 2;
        const int chromaHeight = ctx_->height / 2;
        const int stride = (chromaWidth + 63) / 64 * 64;
        const std::size_t planeSize = static_cast<std::size_t>(stride) * static_cast<std::size_t>(chromaHeight);
        if (!chromaPool_) chromaPool_.reset(av_buffer_pool_init(2 * planeSize, nullptr));
        if (!chromaPool_) return AVERROR(ENOMEM);

        frame.buf[0] = wrap(picture, picture->luma(),
                            static_cast<std::size_t>(picture->lumaStride()) *
                                static_cast<std::size_t>(picture->height()));
        frame.buf[1] = av_buffer_pool_get(chromaPool_.get());
        if (!frame.buf[0] || !frame.buf[1]) return AVERROR(ENOMEM);
        setPictureProperties(frame, AV_PIX_FMT_YUV420P);
        frame.data[0] = const_cast<std::uint8_t*>(picture->luma());
        frame.linesize[0] = picture->lumaStride();
        frame.data[1] = frame.buf[1]->data;
        frame.data[2] = frame.buf[1]->data + planeSize;
        frame.linesize[1] = frame.linesize[2] = stride;
        for (int y = 0; y < chromaHeight; ++y) {
            const std::uint8_t* in = picture->chroma() + static_cast<std::ptrdiff_t>(y) * picture->chromaStride();
            std::uint8_t* cb = frame.data[1] + static_cast<std::ptrdiff_t>(y) * stride;
            std::uint8_t* cr = frame.data[2] + static_cast<std::ptrdiff_t>(y) * stride;
            for (int x = 0; x < chromaWidth; ++x) {
                cb[x] = in[2 * x];
                cr[x] = in[2 * x + 1];
            }
        }
        return 0;
    }

    Flavour flavour_;
    AVCodecContext* ctx_ = nullptr;
    Packet packet_;
    std::unique_ptr<AVBufferPool, PoolDeleter> chromaPool_;
    std::int64_t nextPts_ = 0;
    // The pictures' numbers by pts: a packet keeps its picture's pts, and
    // far fewer pictures than these are ever inside the encoder at once.
    std::array<std::uint32_t, 64> numeri_{};
};

// Drives one session at a time and falls back from VAAPI to software.
class SessionBackend final : public VideoEncoderBackend {
public:
    SessionBackend(SessionOpener open, std::unique_ptr<VideoEncoderSession> session, const Settings& settings,
                   bool mayFallBack, OutputHandler output)
        : open_(std::move(open)), mayFallBack_(mayFallBack), session_(std::move(session)), name_(session_->name()),
          settings_(settings), output_(std::move(output)) {}

    int encode(std::shared_ptr<const PixelBuffer> picture, bool forceKeyframe) override {
        int status;
        {
            std::lock_guard guard(mutex_);
            if (!session_) return AVERROR_EOF;
            if (!picture || picture->width() != settings_.width || picture->height() != settings_.height) {
                return AVERROR(EINVAL);
            }
            status = submit(picture, forceKeyframe);
            if (status < 0 && fallsBack()) {
                fallBack(status);
                // The picture that met the failure goes again, as the
                // keyframe the new session starts with.
                status = session_ ? submit(picture, true) : AVERROR_EOF;
            }
        }
        handOut();
        return status;
    }

    std::optional<Failure> reconfigure(const Settings& settings) override {
        std::lock_guard guard(mutex_);
        if (!session_ || same(settings, settings_)) {
            settings_ = settings;
            return std::nullopt;
        }
        const bool sameStream = settings.codec == settings_.codec && settings.width == settings_.width &&
                                settings.height == settings_.height && settings.fps == settings_.fps &&
                                settings.gop == settings_.gop;
        if (sameStream && session_->ratesInPlace()) {
            auto failed = session_->setRates(settings);
            if (!failed) settings_ = settings;
            return failed;
        }
        Failure failure{};
        auto replacement = open_(session_->hardware(), settings, failure);
        if (!replacement && fallsBack()) {
            logFallBack(failure.status);
            replacement = open_(false, settings, failure);
        }
        if (!replacement) return failure;
        drainInto();
        session_ = std::move(replacement);
        name_ = session_->name();
        settings_ = settings;
        return std::nullopt;
    }

    void stop() override {
        {
            std::lock_guard guard(mutex_);
            if (!session_) return;
            drainInto();
            session_.reset();
        }
        handOut();
    }

    std::string encoderName() const override {
        std::lock_guard guard(mutex_);
        return name_;
    }

private:
    struct Pending {
        int status = 0;
        std::vector<std::uint8_t> bytes;
        bool keyframe = false;
        std::uint32_t fotogramma = 0;
    };

    static bool same(const Settings& a, const Settings& b) {
        return a.codec == b.codec && a.width == b.width && a.height == b.height && a.bitrate == b.bitrate &&
               a.maxBitrate == b.maxBitrate && a.fps == b.fps && a.gop == b.gop;
    }

    bool fallsBack() const { return mayFallBack_ && session_ && session_->hardware(); }

    // Under the lock: sends the picture and moves what the session has ready
    // to the outbox. 0, or the error that refused the picture or, on a
    // session that may fall back, the error of an output.
    int submit(const std::shared_ptr<const PixelBuffer>& picture, bool forceKeyframe) {
        const int status = session_->send(picture, forceKeyframe);
        if (status < 0) return status;
        for (;;) {
            Pending pending;
            pending.bytes = spareBuffer();
            const int received = session_->receive(pending.bytes, pending.keyframe, pending.fotogramma);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                spare_.push_back(std::move(pending.bytes));
                return 0;
            }
            if (received < 0 && received != damagedOutput && fallsBack()) return received;
            pending.status = received;
            if (received != 0) pending.bytes.clear();
            outbox_.push_back(std::move(pending));
            // An encoder that reports an error would report it again.
            if (received != 0) return 0;
        }
    }

    // Under the lock: what the session still holds goes to the outbox. A
    // session that fails here ends with what it gave.
    void drainInto() {
        session_->drain();
        for (;;) {
            Pending pending;
            if (session_->receive(pending.bytes, pending.keyframe, pending.fotogramma) != 0) return;
            outbox_.push_back(std::move(pending));
        }
    }

    // Under the lock: a VAAPI session failed. Its pictures in flight are
    // lost with it; the session goes on in software, starting with an IDR.
    void fallBack(int status) {
        logFallBack(status);
        session_.reset();
        Failure failure{};
        session_ = open_(false, settings_, failure);
        if (session_) {
            name_ = session_->name();
        } else {
            Log::line(encoderTag, "❌ nemmeno la codifica software parte (" + errorText(failure.status) +
                                  ") — la sessione si ferma");
        }
    }

    void logFallBack(int status) {
        Log::line(encoderTag, "⚠️ VAAPI non riuscito (" + errorText(status) + ") con " + name_ +
                              " — si prosegue con la codifica software, il prossimo fotogramma è un keyframe");
    }

    std::vector<std::uint8_t> spareBuffer() {
        if (spare_.empty()) return {};
        auto buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    // Hands out the outbox unless another thread is at it: that thread then
    // hands out these outputs too, after its own, in order.
    void handOut() {
        {
            std::lock_guard guard(mutex_);
            if (handing_) return;
            handing_ = true;
        }
        struct Done {
            SessionBackend& backend;
            ~Done() {
                std::lock_guard guard(backend.mutex_);
                backend.handing_ = false;
            }
        } done{*this};
        for (;;) {
            Pending next;
            {
                std::lock_guard guard(mutex_);
                if (outbox_.empty()) return;
                next = std::move(outbox_.front());
                outbox_.pop_front();
            }
            Output output;
            output.status = next.status;
            output.bytes = next.bytes;
            output.keyframe = next.keyframe;
            output.fotogramma = next.fotogramma;
            if (output_) output_(output);
            std::lock_guard guard(mutex_);
            // Two buffers cover the output being handed out and the next.
            if (spare_.size() < 2) spare_.push_back(std::move(next.bytes));
        }
    }

    const SessionOpener open_;
    const bool mayFallBack_;
    mutable std::mutex mutex_;
    std::unique_ptr<VideoEncoderSession> session_;
    std::string name_;
    Settings settings_;
    std::deque<Pending> outbox_;
    std::vector<std::vector<std::uint8_t>> spare_;
    // Some thread is handing out the outbox.
    bool handing_ = false;
    const OutputHandler output_;
};

} // namespace

std::unique_ptr<VideoEncoderSession> VideoEncoderSession::open(bool hardware, const Settings& settings,
                                                               Failure& failure) {
    LibavLog::instrada();
    if (!hardware) return FfmpegSession::open(softwareFlavour(settings.codec), settings, {}, failure);
    const std::string node = HardwareDecode::renderNode();
    if (node.empty()) {
        failure = {Failure::Stage::create, {}, AVERROR(ENODEV)};
        return nullptr;
    }
    return FfmpegSession::open(hardwareFlavour(settings.codec), settings, node, failure);
}

std::unique_ptr<VideoEncoderBackend> VideoEncoderBackend::create(const Settings& settings, OutputHandler output,
                                                                 Failure& failure) {
    return createWith(VideoEncoderSession::open, settings, std::move(output), failure);
}

std::unique_ptr<VideoEncoderBackend> VideoEncoderBackend::createWith(const SessionOpener& open,
                                                                     const Settings& settings, OutputHandler output,
                                                                     Failure& failure) {
    const VideoAcceleration acceleration = videoAcceleration();
    std::unique_ptr<VideoEncoderSession> session;
    std::string reason;
    if (acceleration != VideoAcceleration::software) {
        session = open(true, settings, failure);
        if (!session && acceleration == VideoAcceleration::hardware) return nullptr;
        if (!session) {
            reason = failure.status == AVERROR(ENODEV) ? "nessun render node VAAPI"
                                                       : "VAAPI: " + errorText(failure.status);
        }
    }
    if (!session) {
        session = open(false, settings, failure);
        if (!session) return nullptr;
        if (!reason.empty()) logSoftwareFallbackOnce(reason, session->name());
    }
    return std::make_unique<SessionBackend>(open, std::move(session), settings,
                                            acceleration == VideoAcceleration::automatic, std::move(output));
}

} // namespace orvanto
