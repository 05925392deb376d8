#pragma once

// For tests only: a fresh libavcodec decoder for our Annex-B output, the
// NAL units of a buffer, a smooth moving NV12 test picture and the PSNR of a
// decoded picture against it. Link orvanto_video_testing.

#include "platform/video/PixelBuffer.hpp"
#include "platform/video/VideoEncoderBackend.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace orvanto {

class TestDecoder {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
        AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
        AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
        std::vector<std::uint8_t> y, cb, cr;  // planar 4:2:0, rows packed
    };

    struct NalUnit {
        std::size_t offset;        // first byte after the start code
        std::size_t size;          // up to the next start code
        std::size_t startCodeSize; // 3 or 4, or 0 before the first start code
        int type;
    };

    explicit TestDecoder(VideoCodec codec) {
        const AVCodec* decoder =
            avcodec_find_decoder(codec == VideoCodec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        ctx_ = avcodec_alloc_context3(decoder);
        // One picture out per access unit in, as soon as it is complete.
        ctx_->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx_->thread_count = 1;
        if (!decoder || !ctx_ || avcodec_open2(ctx_, decoder, nullptr) < 0) {
            throw std::runtime_error("TestDecoder: no decoder");
        }
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~TestDecoder() {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }
    TestDecoder(const TestDecoder&) = delete;
    TestDecoder& operator=(const TestDecoder&) = delete;

    // Pictures that came out for this access unit; a decoding error throws.
    std::vector<Picture> decode(std::span<const std::uint8_t> accessUnit) {
        if (av_new_packet(packet_, static_cast<int>(accessUnit.size())) < 0) throw std::bad_alloc();
        std::copy(accessUnit.begin(), accessUnit.end(), packet_->data);
        int status = avcodec_send_packet(ctx_, packet_);
        av_packet_unref(packet_);
        if (status < 0) throw std::runtime_error("TestDecoder: packet refused");
        return receive();
    }

    std::vector<Picture> flush() {
        avcodec_send_packet(ctx_, nullptr);
        return receive();
    }

    // H.264: the 5 bits after the forbidden bit; HEVC: the 6 bits after it.
    static std::vector<NalUnit> nalUnits(VideoCodec codec, std::span<const std::uint8_t> bytes) {
        std::vector<NalUnit> units;
        std::size_t i = 0;
        auto close = [&](std::size_t end) {
            if (!units.empty()) units.back().size = end - units.back().offset;
        };
        while (i + 2 < bytes.size()) {
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
                std::size_t codeSize = i > 0 && bytes[i - 1] == 0 ? 4 : 3;
                close(i + 3 - codeSize);
                std::size_t offset = i + 3;
                int type = -1;
                if (offset < bytes.size()) {
                    type = codec == VideoCodec::hevc ? (bytes[offset] >> 1) & 0x3f : bytes[offset] & 0x1f;
                }
                units.push_back({offset, 0, codeSize, type});
                i += 3;
            } else {
                ++i;
            }
        }
        close(bytes.size());
        return units;
    }

    // A smooth picture that moves with the frame number: diagonal waves in
    // luma and slower ones in chroma, all inside the limited range.
    static std::shared_ptr<PixelBuffer> pattern(int width, int height, int frame) {
        auto picture = std::make_shared<PixelBuffer>(width, height);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = picture->luma() + static_cast<std::ptrdiff_t>(y) * picture->lumaStride();
            for (int x = 0; x < width; ++x) {
                row[x] = static_cast<std::uint8_t>(
                    126 + 80 * std::sin((x + 2 * frame) * 0.05) * std::cos((y - frame) * 0.04));
            }
        }
        for (int y = 0; y < picture->chromaHeight(); ++y) {
            std::uint8_t* row = picture->chroma() + static_cast<std::ptrdiff_t>(y) * picture->chromaStride();
            for (int x = 0; x < (width + 1) / 2; ++x) {
                row[2 * x] = static_cast<std::uint8_t>(128 + 60 * std::sin((x + frame) * 0.07));
                row[2 * x + 1] = static_cast<std::uint8_t>(128 + 60 * std::cos((y + frame) * 0.06));
            }
        }
        return picture;
    }

    // Over the decoded area, luma and both chroma planes together.
    static double psnr(const PixelBuffer& source, const Picture& decoded) {
        const int cw = decoded.width / 2;
        return psnrOver(
            source, decoded.width, decoded.height,
            [&](int x, int y) { return decoded.y[std::size_t(y) * decoded.width + x]; },
            [&](int x, int y) { return decoded.cb[std::size_t(y) * cw + x]; },
            [&](int x, int y) { return decoded.cr[std::size_t(y) * cw + x]; });
    }

    // The same for a decoded NV12 picture.
    static double psnr(const PixelBuffer& source, const PixelBuffer& decoded) {
        return psnrOver(
            source, decoded.width(), decoded.height(),
            [&](int x, int y) { return decoded.luma()[y * decoded.lumaStride() + x]; },
            [&](int x, int y) { return decoded.chroma()[y * decoded.chromaStride() + 2 * x]; },
            [&](int x, int y) { return decoded.chroma()[y * decoded.chromaStride() + 2 * x + 1]; });
    }

private:
    template <class Luma, class Cb, class Cr>
    static double psnrOver(const PixelBuffer& source, int width, int height, Luma luma, Cb cb, Cr cr) {
        double squared = 0;
        std::size_t count = 0;
        auto add = [&](int a, int b) {
            squared += double(a - b) * double(a - b);
            ++count;
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) add(source.luma()[y * source.lumaStride() + x], luma(x, y));
        }
        for (int y = 0; y < height / 2; ++y) {
            const std::uint8_t* row = source.chroma() + y * source.chromaStride();
            for (int x = 0; x < width / 2; ++x) {
                add(row[2 * x], cb(x, y));
                add(row[2 * x + 1], cr(x, y));
            }
        }
        if (squared == 0) return std::numeric_limits<double>::infinity();
        return 10 * std::log10(255.0 * 255.0 * double(count) / squared);
    }

    std::vector<Picture> receive() {
        std::vector<Picture> pictures;
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            if (frame_->format != AV_PIX_FMT_YUV420P) throw std::runtime_error("TestDecoder: not 4:2:0");
            Picture picture;
            picture.width = frame_->width;
            picture.height = frame_->height;
            picture.range = frame_->color_range;
            picture.colorspace = frame_->colorspace;
            picture.primaries = frame_->color_primaries;
            copyPlane(picture.y, 0, picture.width, picture.height);
            copyPlane(picture.cb, 1, picture.width / 2, picture.height / 2);
            copyPlane(picture.cr, 2, picture.width / 2, picture.height / 2);
            pictures.push_back(std::move(picture));
            av_frame_unref(frame_);
        }
        return pictures;
    }

    void copyPlane(std::vector<std::uint8_t>& to, int plane, int width, int height) {
        to.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y) {
            std::copy_n(frame_->data[plane] + std::ptrdiff_t(y) * frame_->linesize[plane], width,
                        to.data() + std::ptrdiff_t(y) * width);
        }
    }

    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

} // namespace orvanto
