#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/video/PixelBuffer.hpp"
#include "platform/video/VideoDecoderBackend.hpp"
#include "receiver/pipeline/DetectedCodec.hpp"
#include "receiver/pipeline/NotiziaStatistica.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanto {

class DispatchQueue;

// Turns every frame that the reassembler joined (one H.264 or HEVC access
// unit, Annex B with 4-byte start codes) into an NV12 picture: recognises
// the codec from its parameter sets, keeps them, builds a decoding session
// whenever they change, and hands each picture to `decodedHandler`.
//
// Threads: decode() runs on the receive queue and only hands the frame on to
// the decoder's own serial queue, "orvanto.decode", so that the socket is
// never left unread while a picture decodes. Analysis, sessions and
// decoding run there, and so do `decodedHandler` and `onSetupFailed`.
// stop() comes from the main queue, never from the receive or decode queue:
// it waits out a running decode. The readers answer on any thread.
class VideoDecoder {
public:
    using BackendFactory =
        std::function<std::unique_ptr<VideoDecoderBackend>(VideoCodec, VideoDecoderBackend::Failure&)>;

    // What `onSetupFailed` reports besides libavcodec's own errors: no
    // decoder for the stream's format, and the test switch's size refusal.
    static constexpr std::int32_t statusNoDecoder = -12906;
    static constexpr std::int32_t statusSizeRefused = -12910;

    // What one frame holds, as spans into it.
    struct Analysis {
        std::vector<std::span<const std::uint8_t>> slices;
        std::optional<std::span<const std::uint8_t>> sps;
        std::optional<std::span<const std::uint8_t>> pps;
        std::optional<std::span<const std::uint8_t>> vps;
        // The parameter sets and slices in frame order: what is decoded.
        std::vector<std::span<const std::uint8_t>> decodable;
        // The codec in force after the frame.
        DetectedCodec codec = DetectedCodec::unknown;
    };

    // The NAL units behind 4-byte start codes; 3-byte codes are not ones.
    static std::vector<std::span<const std::uint8_t>> nalUnits(std::span<const std::uint8_t> frame);
    // The codec whose parameter set this unit is, for the units that tell:
    // an H.264 SPS (type 7, forbidden bit 0, nal_ref_idc not 0) or an HEVC
    // VPS (0x40, layer 0, temporal id plus one not 0). Every keyframe of our
    // sender starts with one; a PPS header reads as other units of HEVC.
    static DetectedCodec parameterSetCodec(std::span<const std::uint8_t> unit);
    // Splits and sorts a frame read with `codec`; a parameter set of a
    // codec other than `codec` switches to it for the rest of the frame.
    static Analysis analyseFrame(std::span<const std::uint8_t> frame, DetectedCodec codec);

    // Without a factory, sessions come from VideoDecoderBackend::create.
    explicit VideoDecoder(Clock& clock = Clock::steady(), BackendFactory backendFactory = {});
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Set before frames arrive. Codec name ("HEVC" or "H.264"), status,
    // the stream's width and height; at most once until stop().
    std::function<void(const std::string& codec, std::int32_t status, std::int32_t width, std::int32_t height)>
        onSetupFailed;
    std::function<void(std::shared_ptr<const PixelBuffer> picture)> decodedHandler;
    // Decoding fell behind and frames are skipped up to the next keyframe:
    // the sender should send one. Called on decode()'s thread.
    std::function<void()> onNeedKeyframe;
    // A picture was not decoded whole: no picture is handed out until a
    // keyframe decodes whole (those in between are built on the broken
    // one), and the sender should send that keyframe. Called on the decode
    // queue for the broken picture and for every one held back after it.
    std::function<void()> onImmagineGuasta;

    // `fotogramma`: the frame's number on the wire, which its picture carries.
    void decode(std::span<const std::uint8_t> frame, std::uint32_t fotogramma = 0);
    void stop();

    std::int64_t decodedCount() const;
    std::int64_t totalErrors() const;
    double lastMeasuredFps() const;
    std::int64_t totalSlicesSubmitted() const;
    // Frames left undecoded because decoding had fallen behind.
    std::int64_t framesSkippedBehind() const;
    // Pictures decoded but not handed out, waiting for a whole keyframe.
    std::int64_t immaginiTrattenute() const;
    DetectedCodec detectedCodec() const;

    // Returns once every frame handed to decode() so far has gone through
    // the decoder. For tests and benchmarks.
    void waitUntilDecoded();

private:
    struct FormatDescription {
        int width;
        int height;
    };

    void run(std::uint64_t generation, const std::vector<std::uint8_t>& frame, std::uint32_t fotogramma);
    void decodeFrame(std::span<const std::uint8_t> frame);
    void createSession(const Analysis& analysis, std::span<const std::uint8_t> frame);
    void reportSetupFailure(std::int32_t status, int width, int height);
    void submit(const Analysis& analysis, std::span<const std::uint8_t> frame);
    void didDecode(const VideoDecoderBackend::Output& output);
    void guasto();
    void logStatistics();
    void tearDown();
    std::span<const std::uint8_t> accessUnit(const Analysis& analysis, std::span<const std::uint8_t> frame);
    VideoCodec videoCodec() const;

    Clock& clock_;
    const BackendFactory backendFactory_;

    // The decode queue's own.
    bool didReportSetupFailure_ = false;
    std::uint32_t fotogrammaInCorso_ = 0;
    bool keyframeInCorso_ = false;
    // Since a broken picture, until a keyframe decodes whole.
    bool attesaKeyframe_ = false;
    std::unique_ptr<VideoDecoderBackend> session_;
    std::optional<FormatDescription> formatDescription_;
    std::optional<std::vector<std::uint8_t>> sps_;
    std::optional<std::vector<std::uint8_t>> pps_;
    std::optional<std::vector<std::uint8_t>> vps_;
    Clock::TimePoint lastStatLog_;
    NotiziaStatistica statisticheScritte_;
    std::int64_t erroriScritti_ = 0;
    std::vector<std::uint8_t> packet_;

    // Written on the decode queue, read anywhere.
    std::atomic<DetectedCodec> detectedCodec_{DetectedCodec::unknown};
    std::atomic<std::int64_t> totalSlicesSubmitted_{0};
    std::atomic<double> lastMeasuredFps_{0};

    // The counters that the session's outputs and the readers share.
    mutable std::mutex pendingLock_;
    std::int64_t totalDecoded_ = 0;
    std::int64_t totalErrors_ = 0;
    std::int64_t framesInWindow_ = 0;
    std::int64_t pendingDecodes_ = 0;
    std::int64_t immaginiTrattenute_ = 0;

    // Frames on their way to the decode queue. A stop() moves the
    // generation on, and frames of an earlier one are dropped unread.
    mutable std::mutex intakeLock_;
    std::uint64_t generation_ = 0;
    int queuedFrames_ = 0;
    std::size_t queuedBytes_ = 0;
    bool skippingToKeyframe_ = false;
    std::int64_t framesSkippedBehind_ = 0;

    // Last, so that it goes first: its work uses everything above.
    std::unique_ptr<DispatchQueue> queue_;
};

} // namespace orvanto
