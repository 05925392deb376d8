#include "platform/video/VideoDecoderBackend.hpp"

#include "platform/log/Log.hpp"
#include "platform/video/LibavLog.hpp"
#include "platform/video/LibavPointers.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

namespace orvanto {
namespace {

constexpr std::string_view logTag = "VideoDecoder";

// The largest picture a stream may declare: 8K and a little more. Sizes come
// from the network, and each picture is held in memory several times over.
constexpr std::int64_t maxPixels = 8192LL * 4352;

struct ContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using Context = std::unique_ptr<AVCodecContext, ContextDeleter>;

using libav::Buffer;
using libav::Frame;
using libav::Packet;

struct ParserDeleter {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
using Parser = std::unique_ptr<AVCodecParserContext, ParserDeleter>;

AVCodecID codecId(VideoCodec codec) { return codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264; }

const char* softwareName(VideoCodec codec) { return codec == VideoCodec::hevc ? "hevc" : "h264"; }

const char* codecLabel(VideoCodec codec) { return codec == VideoCodec::hevc ? "HEVC" : "H.264"; }

void logSoftwareOnce(const std::string& reason, VideoCodec codec) {
    static std::once_flag once;
    std::call_once(once, [&] {
        Log::line(logTag, "ℹ️ nessun decoder hardware (" + reason + ") — decodifica software con " +
                              softwareName(codec));
    });
}

// Pictures leave in buffers of a small pool, so that a warm stream allocates
// no picture memory. A buffer goes back to the pool when its last holder (the
// slot, the renderer) lets it go, on that holder's thread; a buffer of
// another size, or one that outlives its session, is freed instead.
class PicturePool {
public:
    std::shared_ptr<PixelBuffer> take(int width, int height) {
        std::unique_ptr<PixelBuffer> buffer;
        {
            std::lock_guard guard(shelf_->mutex);
            if (width != shelf_->width || height != shelf_->height) {
                shelf_->free.clear();
                shelf_->width = width;
                shelf_->height = height;
            }
            if (!shelf_->free.empty()) {
                buffer = std::move(shelf_->free.back());
                shelf_->free.pop_back();
            }
        }
        if (!buffer) buffer = std::make_unique<PixelBuffer>(width, height);
        return {buffer.release(), [home = std::weak_ptr<Shelf>(shelf_)](PixelBuffer* returned) {
                    std::unique_ptr<PixelBuffer> owned(returned);
                    auto shelf = home.lock();
                    if (!shelf) return;
                    std::lock_guard guard(shelf->mutex);
                    if (owned->width() == shelf->width && owned->height() == shelf->height &&
                        shelf->free.size() < capacity) {
                        shelf->free.push_back(std::move(owned));
                    }
                }};
    }

private:
    static constexpr std::size_t capacity = 4;
    struct Shelf {
        std::mutex mutex;
        int width = 0;
        int height = 0;
        std::vector<std::unique_ptr<PixelBuffer>> free;
    };
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

void copyRows(const std::uint8_t* from, int fromStride, std::uint8_t* to, int toStride, int bytes, int rows) {
    for (int y = 0; y < rows; ++y) {
        std::memcpy(to + std::ptrdiff_t(y) * toStride, from + std::ptrdiff_t(y) * fromStride, std::size_t(bytes));
    }
}

// Cb and Cr side by side, sixteen pairs at a time where the processor can.
void interleave(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= count; x += 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(u, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(u, v));
    }
#endif
    for (; x < count; ++x) {
        out[2 * x] = cb[x];
        out[2 * x + 1] = cr[x];
    }
}

// NV12 as it is, or planar 4:2:0 with its chroma interleaved.
int copyPicture(const AVFrame& frame, PixelBuffer& out) {
    const int chromaWidth = (frame.width + 1) / 2;
    copyRows(frame.data[0], frame.linesize[0], out.luma(), out.lumaStride(), frame.width, frame.height);
    if (frame.format == AV_PIX_FMT_NV12) {
        copyRows(frame.data[1], frame.linesize[1], out.chroma(), out.chromaStride(), 2 * chromaWidth,
                 out.chromaHeight());
        return 0;
    }
    if (frame.format != AV_PIX_FMT_YUV420P) return AVERROR_PATCHWELCOME;
    for (int y = 0; y < out.chromaHeight(); ++y) {
        interleave(frame.data[1] + std::ptrdiff_t(y) * frame.linesize[1],
                   frame.data[2] + std::ptrdiff_t(y) * frame.linesize[2],
                   out.chroma() + std::ptrdiff_t(y) * out.chromaStride(), chromaWidth);
    }
    return 0;
}

AVPixelFormat chooseVaapi(AVCodecContext*, const AVPixelFormat* offered) {
    for (const AVPixelFormat* format = offered; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_VAAPI) return *format;
    }
    // Without a VAAPI surface the session fails, and "auto" falls back.
    return AV_PIX_FMT_NONE;
}

// One opened libavcodec decoder, in software or on a VAAPI device.
class Session final : public VideoDecoderBackend {
public:
    static std::unique_ptr<Session> open(VideoCodec codec, const std::string& node, Failure& failure) {
        const AVCodec* decoder = avcodec_find_decoder_by_name(softwareName(codec));
        if (!decoder) {
            failure = {AVERROR_DECODER_NOT_FOUND, true};
            return nullptr;
        }
        std::unique_ptr<Session> session(new Session(node.empty() ? std::string(softwareName(codec))
                                                                  : std::string(softwareName(codec)) + " (VAAPI)"));
        session->ctx_.reset(avcodec_alloc_context3(decoder));
        session->packet_.reset(av_packet_alloc());
        session->frame_.reset(av_frame_alloc());
        session->transfer_.reset(av_frame_alloc());
        AVCodecContext* ctx = session->ctx_.get();
        if (!ctx || !session->packet_ || !session->frame_ || !session->transfer_) {
            failure = {AVERROR(ENOMEM), false};
            return nullptr;
        }
        // A picture for every access unit during its own call: no frame
        // threads, which would hold pictures back.
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->max_pixels = maxPixels;
        if (node.empty()) {
            ctx->thread_type = FF_THREAD_SLICE;
            ctx->thread_count = 0;
        } else {
            AVBufferRef* device = nullptr;
            int status = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, node.c_str(), nullptr, 0);
            if (status < 0) {
                failure = {status, false};
                return nullptr;
            }
            ctx->hw_device_ctx = device;
            ctx->get_format = chooseVaapi;
        }
        if (int status = avcodec_open2(ctx, decoder, nullptr); status < 0) {
            failure = {status, false};
            return nullptr;
        }
        session->sorveglianza_ = std::make_unique<LibavLog::Sorveglianza>(ctx);
        return session;
    }

    int decode(std::span<const std::uint8_t> accessUnit, const OutputHandler& output) override {
        if (accessUnit.empty() || accessUnit.size() > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
            return AVERROR(EINVAL);
        }
        if (int status = av_new_packet(packet_.get(), int(accessUnit.size())); status < 0) return status;
        std::memcpy(packet_->data, accessUnit.data(), accessUnit.size());
        // What was said before this unit is not about it.
        sorveglianza_->prendiErrori();
        const int status = avcodec_send_packet(ctx_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (status < 0) return status;

        bool produced = false;
        for (;;) {
            const int received = avcodec_receive_frame(ctx_.get(), frame_.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            produced = true;
            if (received < 0) {
                if (output) output({received, nullptr});
                break;
            }
            // The unit is decoded by now, on every slice thread: what was
            // said meanwhile is about its picture.
            const bool intera = frame_->decode_error_flags == 0 && !(frame_->flags & AV_FRAME_FLAG_CORRUPT) &&
                                sorveglianza_->prendiErrori() == 0;
            Output result = intera ? handOut(*frame_) : Output{AVERROR_INVALIDDATA, nullptr};
            av_frame_unref(frame_.get());
            if (output) output(result);
        }
        // Low delay keeps nothing back: a unit that gave nothing now gives
        // nothing ever (a slice the decoder could not use).
        if (!produced && output) output({AVERROR_INVALIDDATA, nullptr});
        return 0;
    }

    std::string decoderName() const override { return name_; }

private:
    explicit Session(std::string name) : name_(std::move(name)) {}

    Output handOut(const AVFrame& decoded) {
        const AVFrame* source = &decoded;
        if (decoded.format == AV_PIX_FMT_VAAPI) {
            av_frame_unref(transfer_.get());
            if (int status = av_hwframe_transfer_data(transfer_.get(), &decoded, 0); status < 0) {
                return {status, nullptr};
            }
            source = transfer_.get();
        }
        if (source->width < 1 || source->height < 1) return {AVERROR_INVALIDDATA, nullptr};
        auto picture = pool_.take(source->width, source->height);
        if (int status = copyPicture(*source, *picture); status < 0) return {status, nullptr};
        return {0, std::move(picture)};
    }

    std::string name_;
    Context ctx_;
    std::unique_ptr<LibavLog::Sorveglianza> sorveglianza_;
    Packet packet_;
    Frame frame_;
    Frame transfer_;
    PicturePool pool_;
};

// A VAAPI session that gives way to software, once, when it fails for a
// reason other than the stream's own bad data.
class HardwareWithFallback final : public VideoDecoderBackend {
public:
    HardwareWithFallback(VideoCodec codec, std::unique_ptr<VideoDecoderBackend> hardware,
                         std::function<std::unique_ptr<VideoDecoderBackend>(VideoCodec, Failure&)> openSoftware)
        : codec_(codec), current_(std::move(hardware)), openSoftware_(std::move(openSoftware)) {}

    int decode(std::span<const std::uint8_t> accessUnit, const OutputHandler& output) override {
        if (fellBack_) return current_->decode(accessUnit, output);
        std::optional<int> failed;
        const int status = current_->decode(accessUnit, [&](const Output& result) {
            if (hardwareFault(result.status)) {
                failed = result.status;
            } else if (output) {
                output(result);
            }
        });
        if (hardwareFault(status)) failed = status;
        if (!failed) return status;

        Failure failure{};
        auto software = openSoftware_(codec_, failure);
        if (!software) {
            Log::line(logTag, "❌ VAAPI non decodifica (" + errorName(*failed) +
                                  ") e il decoder software non si apre (" + errorName(failure.status) + ")");
            return *failed;
        }
        Log::line(logTag, "⚠️ VAAPI non decodifica più (" + errorName(*failed) + ") — passo al decoder software " +
                              software->decoderName());
        current_ = std::move(software);
        fellBack_ = true;
        return current_->decode(accessUnit, output);
    }

    std::string decoderName() const override { return current_->decoderName(); }

private:
    // Bad data fails in software just as well: only other errors are the
    // device's.
    static bool hardwareFault(int status) { return status < 0 && status != AVERROR_INVALIDDATA; }

    const VideoCodec codec_;
    std::unique_ptr<VideoDecoderBackend> current_;
    std::function<std::unique_ptr<VideoDecoderBackend>(VideoCodec, Failure&)> openSoftware_;
    bool fellBack_ = false;
};

} // namespace

std::unique_ptr<VideoDecoderBackend> VideoDecoderBackend::create(VideoCodec codec, Failure& failure) {
    return create(codec, failure, Machine{});
}

std::unique_ptr<VideoDecoderBackend> VideoDecoderBackend::create(VideoCodec codec, Failure& failure,
                                                                 const Machine& machine) {
    LibavLog::instrada();
    const VideoAcceleration acceleration = machine.acceleration();
    std::string reason = "accelerazione video: software";
    if (acceleration != VideoAcceleration::software) {
        const std::string node = machine.renderNode();
        if (node.empty()) {
            reason = "nessun render node VAAPI";
        } else if (!machine.hardwareDecodes(codec)) {
            reason = std::string(node) + " non decodifica " + codecLabel(codec);
        } else if (auto hardware = machine.openHardware(codec, node, failure)) {
            if (acceleration == VideoAcceleration::hardware) return hardware;
            return std::make_unique<HardwareWithFallback>(codec, std::move(hardware), machine.openSoftware);
        } else {
            reason = "VAAPI: " + errorName(failure.status);
        }
        if (acceleration == VideoAcceleration::hardware) {
            Log::line(logTag, "❌ accelerazione video \"hardware\" richiesta, ma " + reason);
            if (failure.status == 0) failure = {AVERROR(ENODEV), false};
            return nullptr;
        }
    }
    logSoftwareOnce(reason, codec);
    failure = {};
    return machine.openSoftware(codec, failure);
}

std::unique_ptr<VideoDecoderBackend> VideoDecoderBackend::openSoftware(VideoCodec codec, Failure& failure) {
    return Session::open(codec, {}, failure);
}

std::unique_ptr<VideoDecoderBackend> VideoDecoderBackend::openVaapi(VideoCodec codec, const std::string& node,
                                                                    Failure& failure) {
    if (node.empty()) {
        failure = {AVERROR(ENODEV), false};
        return nullptr;
    }
    return Session::open(codec, node, failure);
}

int VideoDecoderBackend::streamSize(VideoCodec codec, std::span<const std::uint8_t> keyframe, int& width,
                                    int& height) {
    LibavLog::instrada();
    width = 0;
    height = 0;
    if (keyframe.empty() || keyframe.size() > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        return AVERROR_INVALIDDATA;
    }
    Parser parser(av_parser_init(codecId(codec)));
    Context ctx(avcodec_alloc_context3(nullptr));
    if (!parser) return AVERROR_DECODER_NOT_FOUND;
    if (!ctx) return AVERROR(ENOMEM);
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->codec_id = codecId(codec);
    // The whole unit is one frame: the parser reads it in one call.
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<std::uint8_t> padded(keyframe.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::copy(keyframe.begin(), keyframe.end(), padded.begin());
    std::uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(parser.get(), ctx.get(), &out, &outSize, padded.data(), int(keyframe.size()), AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    if (parser->width < 1 || parser->height < 1) return AVERROR_INVALIDDATA;
    width = parser->width;
    height = parser->height;
    return 0;
}

std::string VideoDecoderBackend::errorName(int status) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

} // namespace orvanto
