#pragma once

// For tests only: streams of TestDecoder's moving pattern, each access unit as
// our sender hands it to the network (Annex B, every NAL unit behind
// 00 00 00 01, the parameter sets in front of every keyframe). Link
// orvanto_video_testing.

#include "platform/video/AnnexB.hpp"
#include "platform/video/TestDecoder.hpp"
#include "platform/video/VideoEncoderBackend.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace orvanto {

class TestStream {
public:
    struct Unit {
        std::vector<std::uint8_t> bytes;
        bool keyframe = false;
        int frame = 0;  // the pattern's frame number
    };

    // Our encoder, driven as the sender's VideoEncoder drives it: `count`
    // pictures from pattern frame `first`, a keyframe every `gop` pictures.
    static std::vector<Unit> encode(VideoCodec codec, int width, int height, int count, int gop, int first = 0) {
        VideoEncoderBackend::Settings settings;
        settings.codec = codec;
        settings.width = width;
        settings.height = height;
        settings.bitrate = std::max<std::int64_t>(2'000'000, std::int64_t(width) * height * 16);
        settings.maxBitrate = settings.bitrate * 3 / 2;
        settings.fps = 60;
        settings.gop = gop;
        std::vector<Unit> units;
        bool failed = false;
        VideoEncoderBackend::Failure failure{};
        auto backend = VideoEncoderBackend::create(
            settings,
            [&](const VideoEncoderBackend::Output& output) {
                failed |= output.status != 0;
                units.push_back({{output.bytes.begin(), output.bytes.end()}, output.keyframe, 0});
            },
            failure);
        if (!backend) throw std::runtime_error("TestStream: no encoder");
        for (int frame = first; frame < first + count; ++frame) {
            failed |= backend->encode(TestDecoder::pattern(width, height, frame), false) != 0;
        }
        backend->stop();
        if (failed || int(units.size()) != count) throw std::runtime_error("TestStream: encoder failed");
        number(units, first);
        return units;
    }

    // libx264 or libx265 through libavcodec with private parameters of the
    // encoder ("slices=4"), for stream shapes our encoder does not make.
    static std::vector<Unit> encodeWith(VideoCodec codec, int width, int height, int count, int gop,
                                        const std::string& parameters) {
        const bool hevc = codec == VideoCodec::hevc;
        const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        AVCodecContext* ctx = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!ctx) throw std::runtime_error("TestStream: no encoder");
        ctx->width = width;
        ctx->height = height;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, 60};
        ctx->framerate = {60, 1};
        ctx->max_b_frames = 0;
        ctx->gop_size = gop;
        ctx->bit_rate = std::max<std::int64_t>(2'000'000, std::int64_t(width) * height * 16);
        ctx->color_range = AVCOL_RANGE_MPEG;
        av_opt_set(ctx->priv_data, "preset", hevc ? "ultrafast" : "superfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
        const std::string all = hevc ? parameters + ":open-gop=0:log-level=error" : parameters;
        av_opt_set(ctx->priv_data, hevc ? "x265-params" : "x264-params", all.c_str(), 0);
        if (avcodec_open2(ctx, encoder, nullptr) < 0) {
            avcodec_free_context(&ctx);
            throw std::runtime_error("TestStream: encoder refused its parameters");
        }
        AVFrame* picture = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        std::vector<Unit> units;
        auto collect = [&] {
            while (avcodec_receive_packet(ctx, packet) == 0) {
                Unit unit;
                if (!AnnexB::rewriteStartCodes({packet->data, std::size_t(packet->size)}, unit.bytes)) {
                    throw std::runtime_error("TestStream: not Annex B");
                }
                unit.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
                units.push_back(std::move(unit));
                av_packet_unref(packet);
            }
        };
        for (int frame = 0; frame < count; ++frame) {
            picture->format = AV_PIX_FMT_YUV420P;
            picture->width = width;
            picture->height = height;
            if (av_frame_get_buffer(picture, 0) < 0) throw std::bad_alloc();
            const auto source = TestDecoder::pattern(width, height, frame);
            for (int y = 0; y < height; ++y) {
                std::copy_n(source->luma() + y * source->lumaStride(), width, picture->data[0] + y * picture->linesize[0]);
            }
            for (int y = 0; y < height / 2; ++y) {
                const std::uint8_t* row = source->chroma() + y * source->chromaStride();
                for (int x = 0; x < width / 2; ++x) {
                    picture->data[1][y * picture->linesize[1] + x] = row[2 * x];
                    picture->data[2][y * picture->linesize[2] + x] = row[2 * x + 1];
                }
            }
            picture->pts = frame;
            if (avcodec_send_frame(ctx, picture) < 0) throw std::runtime_error("TestStream: picture refused");
            av_frame_unref(picture);
            collect();
        }
        avcodec_send_frame(ctx, nullptr);
        collect();
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&ctx);
        number(units, 0);
        return units;
    }

    // How many slice NAL units an access unit holds.
    static int slices(VideoCodec codec, const std::vector<std::uint8_t>& bytes) {
        int count = 0;
        for (const auto& unit : TestDecoder::nalUnits(codec, bytes)) {
            count += codec == VideoCodec::hevc ? unit.type <= 21 : unit.type == 1 || unit.type == 5;
        }
        return count;
    }

private:
    // Neither encoder reorders or drops pictures: the n-th unit is picture n.
    static void number(std::vector<Unit>& units, int first) {
        for (std::size_t i = 0; i < units.size(); ++i) units[i].frame = first + int(i);
    }
};

} // namespace orvanto
