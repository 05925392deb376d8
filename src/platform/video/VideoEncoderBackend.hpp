#pragma once

#include "platform/video/PixelBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvanto {

enum class VideoCodec { h264, hevc };

class VideoEncoderSession;

// A hardware or software H.264/HEVC encoder that hands out every access unit
// in Annex-B form with 4-byte start codes; keyframes are IDR pictures with
// their parameter sets in front (VPS, SPS, PPS for HEVC).
//
// Hardware and software follow videoAcceleration(): "auto" runs VAAPI where
// a render node answers and, on any VAAPI failure at set-up or at any
// picture, goes on in software (logged once; the picture that met the
// failure is encoded again there, as a keyframe); "hardware" runs VAAPI or
// nothing; "software" never tries it.
//
// Threads: encode() runs on the caller's encode queue; reconfigure() and
// stop() may come from any other thread. Outputs are handed out one at a
// time, in the encoder's order and under no lock, by whichever of encode()
// and stop() is handing out: a call that finds another thread at it leaves
// its outputs to that thread. So the handler may call stop() or
// reconfigure() itself: the call returns at once, and what it drained
// follows once the handler has returned.
class VideoEncoderBackend {
public:
    struct Settings {
        VideoCodec codec = VideoCodec::h264;
        // The pictures' size; an odd size is encoded at the even size below.
        int width = 0;
        int height = 0;
        std::int64_t bitrate = 0;     // average, bits per second
        std::int64_t maxBitrate = 0;  // at most this many bits in any 1 s
        int fps = 30;                 // below 1 counts as 1
        int gop = 30;                 // frames between keyframes
    };

    // Why a session could not be made or changed. The stages follow the
    // life of a session: made, configured option by option, opened.
    struct Failure {
        enum class Stage { create, configure, open } stage;
        std::string option;  // the option that failed, for `configure`
        int status;          // libavcodec's error code
    };

    struct Output {
        // 0, or the error the encoder reported for this output; an output
        // that was not Annex-B comes as `damagedOutput`, without bytes.
        int status = 0;
        std::span<const std::uint8_t> bytes;
        bool keyframe = false;
        // The number of the picture encoded (PixelBuffer::fotogramma).
        std::uint32_t fotogramma = 0;
    };
    using OutputHandler = std::function<void(const Output&)>;

    static const int damagedOutput;

    // Opens one session: on VAAPI when `hardware`, else libx264 or libx265.
    // Null on failure, with `failure` filled in.
    using SessionOpener =
        std::function<std::unique_ptr<VideoEncoderSession>(bool hardware, const Settings&, Failure&)>;

    // VAAPI or software as videoAcceleration() says (a start in software for
    // want of VAAPI is logged once per process). Null on failure, with
    // `failure` filled in.
    static std::unique_ptr<VideoEncoderBackend> create(const Settings& settings, OutputHandler output,
                                                       Failure& failure);
    // The same over sessions that `open` makes: tests fail them on demand.
    static std::unique_ptr<VideoEncoderBackend> createWith(const SessionOpener& open, const Settings& settings,
                                                           OutputHandler output, Failure& failure);

    virtual ~VideoEncoderBackend() = default;

    // Submits one picture, which must have the session's size, then hands out
    // what the encoder has ready. 0, or the error that refused the picture.
    virtual int encode(std::shared_ptr<const PixelBuffer> picture, bool forceKeyframe) = 0;

    // Applies new rates in place where the encoder takes them; any other
    // change rebuilds the session, whose next picture is then an IDR. On
    // failure the session goes on with its previous settings, except that
    // options changed in place before the failing one stay in force.
    virtual std::optional<Failure> reconfigure(const Settings& settings) = 0;

    // Drains the pictures still inside the encoder through the handler and
    // closes the session; later encode() calls are refused.
    virtual void stop() = 0;

    // "libx264", "hevc_vaapi", ...
    virtual std::string encoderName() const = 0;
};

} // namespace orvanto
