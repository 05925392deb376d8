#pragma once

#include "platform/dispatch/Clock.hpp"
#include "platform/video/SampleBuffer.hpp"
#include "platform/video/VideoEncoderBackend.hpp"
#include "sender/pipeline/Codec.hpp"
#include "sender/pipeline/EncoderProfile.hpp"
#include "sender/pipeline/VideoEncoderError.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace orvanto {

// Turns captured frames into an H.264 or HEVC stream: one Annex-B access
// unit per frame, every NAL unit behind 00 00 00 01, the parameter sets in
// front of every keyframe, keyframes on request. The codec is the one the
// sender settings name when the session is made.
//
// Threads: encode() on the engine's encode queue only; requestKeyframe(),
// applyProfile(), stop(), the counters and currentProfile() from any thread.
// The output handler runs under no lock of the encoder, one output at a time
// and in order, on the encode queue or on stop()'s caller. Anything it calls
// may stop the encoder or change its profile: stop() then returns at once,
// the outputs it drained follow once the handler has returned, and nothing
// runs once the encode() in progress has returned.
class VideoEncoder : public std::enable_shared_from_this<VideoEncoder> {
public:
    using EncodedHandler = std::function<void(std::span<const std::uint8_t> bytes, bool isKeyframe)>;
    using BackendFactory = std::function<std::unique_ptr<VideoEncoderBackend>(
        const VideoEncoderBackend::Settings&, VideoEncoderBackend::OutputHandler, VideoEncoderBackend::Failure&)>;

    // The encoder's outputs hold it weakly, so it lives in a shared_ptr.
    // Tests hand in a clock and a backend of their own.
    static std::shared_ptr<VideoEncoder> create(std::int32_t width, std::int32_t height,
                                                Clock& clock = Clock::steady(),
                                                BackendFactory backendFactory = VideoEncoderBackend::create);

    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Throws VideoEncoderError; handler and profile stay stored even then.
    void createSession(const EncoderProfile& profile, EncodedHandler handler);
    void applyProfile(const EncoderProfile& profile);
    void encode(const SampleBuffer& sample);
    void requestKeyframe();
    void stop();

    // Inside the output handler: the number of the picture that the output
    // encodes (PixelBuffer::fotogramma), which the handler's signature
    // leaves out; 0 elsewhere.
    static std::uint32_t fotogrammaDellUscita();

    std::int64_t prelevaUsciti();
    std::int64_t rifiutiNuovi();

    EncoderProfile currentProfile() const;
    std::int64_t totalEncoded() const;
    std::int64_t keyframes() const;
    std::int64_t totalBytes() const;

private:
    VideoEncoder(std::int32_t width, std::int32_t height, Clock& clock, BackendFactory backendFactory);

    VideoEncoderBackend::Settings settingsFor(const EncoderProfile& profile) const;
    void registraOrari(const SampleBuffer& sample);
    void riceviUscita(const VideoEncoderBackend::Output& output);
    std::shared_ptr<VideoEncoderBackend> sessione() const;

    Clock& clock_;
    const BackendFactory backendFactory_;
    const std::int32_t width_;
    const std::int32_t height_;
    // Set by createSession() before the session exists, read by outputs.
    Codec codec_ = Codec::h264;
    EncodedHandler encodedHandler_;

    // Guards the session, the profile in force and the output side's totals
    // and window: outputs arrive on the encode queue and, while stop()
    // drains, on stop()'s thread.
    mutable std::mutex mutex_;
    std::shared_ptr<VideoEncoderBackend> session_;
    EncoderProfile currentProfile_;
    std::int64_t totalEncoded_ = 0;
    std::int64_t totalBytes_ = 0;
    std::int64_t keyframes_ = 0;
    double ritmoLog_ = 5.0;
    Clock::TimePoint lastStatLogTime_;
    std::int64_t bytesInWindow_ = 0;
    std::int64_t framesInWindow_ = 0;

    std::mutex keyframeLock_;
    bool keyframeRichiesto_ = false;

    mutable std::mutex contatoreUscitaLock_;
    std::int64_t usciti_ = 0;
    std::int64_t rifiutatiSubito_ = 0;
    std::int64_t fallitiInCallback_ = 0;
    std::int64_t rifiutatiGiaLetti_ = 0;
    std::int64_t illeggibili_ = 0;

    // The encode queue's own.
    std::int64_t entrati_ = 0;
    std::int64_t senzaImmagine_ = 0;
    std::optional<std::chrono::nanoseconds> ptsPrecedente_;
    std::int64_t orariNonAvanzati_ = 0;
    std::vector<double> scartiMinimi_;
    Clock::TimePoint ultimoLogOrari_;
};

} // namespace orvanto
