#include "platform/video/VideoEncoderBackend.hpp"

#include "platform/log/Log.hpp"
#include "platform/video/AnnexB.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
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

constexpr std::string_view logTag = "VideoEncoder";

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

struct BufferDeleter {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using Buffer = std::unique_ptr<AVBufferRef, BufferDeleter>;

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

// The first DRM render node; without one there is no VAAPI to ask.
std::string renderNode() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return entry.path().string();
    }
    return {};
}

std::string errorText(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

void logSoftwareFallbackOnce(const std::string& reason, const char* encoder) {
    static std::once_flag once;
    std::call_once(once, [&] {
        Log::line(logTag, "ℹ️ nessun encoder hardware (" + reason + ") — codifica software con " + encoder);
    });
}

int evenBelow(int size) { return size & ~1; }

// One opened libavcodec context.
class Session {
public:
    static std::unique_ptr<Session> open(const Flavour& flavour, const VideoEncoderBackend::Settings& s,
                                         const std::string& device,
                                         VideoEncoderBackend::Failure& failure) {
        const AVCodec* codec = avcodec_find_encoder_by_name(flavour.encoder);
        if (!codec) {
            failure = {VideoEncoderBackend::Failure::Stage::create, {}, AVERROR_ENCODER_NOT_FOUND};
            return nullptr;
        }
        std::unique_ptr<Session> session(new Session(flavour));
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
                Log::line(logTag, std::string("⚠️ proprietà opzionale non supportata: ") + option.name +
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

    ~Session() { avcodec_free_context(&ctx_); }

    // The average rate, and a ceiling of maxBitrate over any one second: a
    // rate-control buffer that holds one second at the ceiling.
    std::optional<VideoEncoderBackend::Failure> setRates(const VideoEncoderBackend::Settings& s) {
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

    int send(const std::shared_ptr<const PixelBuffer>& picture, bool forceKeyframe) {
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
        frame->pts = nextPts_++;
        frame->pict_type = forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        return avcodec_send_frame(ctx_, frame.get());
    }

    // Ends the stream and collects every packet still inside the encoder.
    void drainInto(std::deque<Packet>& packets) {
        if (avcodec_send_frame(ctx_, nullptr) < 0) return;
        for (;;) {
            Packet packet(av_packet_alloc());
            if (!packet || avcodec_receive_packet(ctx_, packet.get()) < 0) return;
            packets.push_back(std::move(packet));
        }
    }

    AVCodecContext* context() const { return ctx_; }
    const Flavour& flavour() const { return flavour_; }

private:
    explicit Session(Flavour flavour) : flavour_(std::move(flavour)) {}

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
    std::unique_ptr<AVBufferPool, PoolDeleter> chromaPool_;
    std::int64_t nextPts_ = 0;
};

class FfmpegVideoEncoder final : public VideoEncoderBackend {
public:
    FfmpegVideoEncoder(std::unique_ptr<Session> session, const Settings& settings, std::string device,
                       OutputHandler output)
        : name_(session->flavour().encoder), session_(std::move(session)), settings_(settings),
          device_(std::move(device)), output_(std::move(output)) {}

    ~FfmpegVideoEncoder() override = default;

    int encode(std::shared_ptr<const PixelBuffer> picture, bool forceKeyframe) override {
        int status;
        {
            std::lock_guard guard(mutex_);
            if (!session_) return AVERROR_EOF;
            if (!picture || picture->width() != settings_.width || picture->height() != settings_.height) {
                return AVERROR(EINVAL);
            }
            status = session_->send(picture, forceKeyframe);
        }
        handOut(encodeBuffer_);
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
        if (sameStream && session_->flavour().ratesInPlace) {
            auto failed = session_->setRates(settings);
            if (!failed) settings_ = settings;
            return failed;
        }
        Failure failure{};
        auto replacement = Session::open(session_->flavour(), settings, device_, failure);
        if (!replacement) return failure;
        session_->drainInto(pending_);
        session_ = std::move(replacement);
        settings_ = settings;
        return std::nullopt;
    }

    void stop() override {
        {
            std::lock_guard guard(mutex_);
            if (!session_) return;
            session_->drainInto(pending_);
            session_.reset();
        }
        std::vector<std::uint8_t> buffer;
        handOut(buffer);
    }

    std::string encoderName() const override { return name_; }

private:
    static bool same(const Settings& a, const Settings& b) {
        return a.codec == b.codec && a.width == b.width && a.height == b.height && a.bitrate == b.bitrate &&
               a.maxBitrate == b.maxBitrate && a.fps == b.fps && a.gop == b.gop;
    }

    // Takes one packet at a time under the lock and hands it out after
    // releasing it: packets left by a rebuilt or stopped session first, then
    // what the session has ready.
    //
    // A stop() on another thread hands out what it drained while encode()
    // may still be handing out on the encode queue: one hand-out at a time,
    // so that the owner (a framer, not made for two threads) gets the frames
    // one after another and in the encoder's order.
    void handOut(std::vector<std::uint8_t>& buffer) {
        std::lock_guard handing(handOutLock_);
        Packet packet(av_packet_alloc());
        if (!packet) return;
        for (;;) {
            int status;
            {
                std::lock_guard guard(mutex_);
                if (!pending_.empty()) {
                    packet = std::move(pending_.front());
                    pending_.pop_front();
                    status = 0;
                } else if (session_) {
                    status = avcodec_receive_packet(session_->context(), packet.get());
                } else {
                    return;
                }
            }
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            Output output;
            output.status = status;
            if (status == 0) {
                if (AnnexB::rewriteStartCodes({packet->data, static_cast<std::size_t>(packet->size)}, buffer)) {
                    output.bytes = buffer;
                    output.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
                } else {
                    output.status = damagedOutput;
                }
            }
            av_packet_unref(packet.get());
            if (output_) output_(output);
            // An encoder that reports an error would report it again.
            if (status != 0) return;
        }
    }

    const std::string name_;
    // Held across a whole hand-out; taken before mutex_, never after it.
    std::mutex handOutLock_;
    std::mutex mutex_;
    std::unique_ptr<Session> session_;
    Settings settings_;
    std::string device_;
    std::deque<Packet> pending_;
    OutputHandler output_;
    // Used only by encode(), which runs on one queue.
    std::vector<std::uint8_t> encodeBuffer_;
};

} // namespace

std::unique_ptr<VideoEncoderBackend> VideoEncoderBackend::create(const Settings& settings, OutputHandler output,
                                                                 Failure& failure) {
    std::string device = renderNode();
    std::string reason = "/dev/dri senza render node";
    if (!device.empty()) {
        if (auto session = Session::open(hardwareFlavour(settings.codec), settings, device, failure)) {
            return std::make_unique<FfmpegVideoEncoder>(std::move(session), settings, device, std::move(output));
        }
        reason = "VAAPI: " + errorText(failure.status);
    }
    Flavour flavour = softwareFlavour(settings.codec);
    logSoftwareFallbackOnce(reason, flavour.encoder);
    auto session = Session::open(flavour, settings, {}, failure);
    if (!session) return nullptr;
    return std::make_unique<FfmpegVideoEncoder>(std::move(session), settings, std::string{}, std::move(output));
}

} // namespace orvanto
