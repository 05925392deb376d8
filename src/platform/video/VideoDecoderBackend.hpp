#pragma once

#include "platform/video/HardwareDecode.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "platform/video/VideoAcceleration.hpp"
#include "platform/video/VideoEncoderBackend.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace orvanto {

// One H.264 or HEVC decoding session: whole access units in (Annex B, the
// parameter sets in-band), NV12 pictures in BT.709 video range out.
//
// Threads: one caller at a time; outputs are handed out on the caller's
// thread during decode(), never under a lock of the session.
class VideoDecoderBackend {
public:
    // What became of one accepted access unit: its picture, or the error
    // that kept the decoder from producing it. A picture that libavcodec
    // did not decode whole (an error said about the unit, or marked on the
    // picture) is never handed out: AVERROR_INVALIDDATA stands in its place.
    struct Output {
        int status = 0;
        std::shared_ptr<const PixelBuffer> picture;
    };
    using OutputHandler = std::function<void(const Output&)>;

    struct Failure {
        int status = 0;               // libavcodec's error code
        bool decoderMissing = false;  // libavcodec has no decoder for the codec
    };

    // Where hardware decoding is looked for and how sessions are opened:
    // the machine's own by default; tests put seams in its place.
    struct Machine {
        std::function<VideoAcceleration()> acceleration = videoAcceleration;
        std::function<bool(VideoCodec)> hardwareDecodes = HardwareDecode::supports;
        std::function<std::string()> renderNode = HardwareDecode::renderNode;
        std::function<std::unique_ptr<VideoDecoderBackend>(VideoCodec, const std::string& node, Failure&)>
            openHardware = openVaapi;
        std::function<std::unique_ptr<VideoDecoderBackend>(VideoCodec, Failure&)> openSoftware =
            VideoDecoderBackend::openSoftware;
    };

    // VAAPI when the setting allows it and the render node decodes the codec,
    // else the software decoder (logged once per process). In "auto", a VAAPI
    // session that fails to open, or fails later while decoding, gives way to
    // software once, logged; "hardware" never falls back. Null on failure,
    // with `failure` filled in.
    static std::unique_ptr<VideoDecoderBackend> create(VideoCodec codec, Failure& failure);
    static std::unique_ptr<VideoDecoderBackend> create(VideoCodec codec, Failure& failure, const Machine& machine);

    // libavcodec's "h264"/"hevc" with slice threads and low delay: the
    // picture of an access unit comes out during its own decode() call.
    static std::unique_ptr<VideoDecoderBackend> openSoftware(VideoCodec codec, Failure& failure);
    // The same decoder on a VAAPI device, pictures copied back to memory.
    static std::unique_ptr<VideoDecoderBackend> openVaapi(VideoCodec codec, const std::string& node,
                                                          Failure& failure);

    // The cropped picture size that the parameter sets and first slice of a
    // keyframe declare, read by libavcodec's parser of the codec. 0, or the
    // error when the bytes declare none.
    static int streamSize(VideoCodec codec, std::span<const std::uint8_t> keyframe, int& width, int& height);

    // av_strerror's text for a libavcodec error code.
    static std::string errorName(int status);

    virtual ~VideoDecoderBackend() = default;

    // Submits one access unit and hands out every output that is ready,
    // through `output`, before returning. 0, or the error that refused the
    // unit at once (it then gives no output).
    virtual int decode(std::span<const std::uint8_t> accessUnit, const OutputHandler& output) = 0;

    // "h264", "hevc (VAAPI)", ...
    virtual std::string decoderName() const = 0;
};

} // namespace orvanto
