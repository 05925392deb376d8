#pragma once

#include "platform/video/VideoEncoderBackend.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// One libavcodec encoder session, on VAAPI or in software: what
// VideoEncoderBackend drives, and falls back from. One thread at a time.
class VideoEncoderSession {
public:
    using Settings = VideoEncoderBackend::Settings;
    using Failure = VideoEncoderBackend::Failure;

    // VAAPI on the render node that answers the VAAPI probe (failing at
    // creation with ENODEV when none does), else libx264 or libx265.
    static std::unique_ptr<VideoEncoderSession> open(bool hardware, const Settings& settings, Failure& failure);

    virtual ~VideoEncoderSession() = default;

    // Submits one picture of the session's size: 0, or the encoder's error.
    virtual int send(const std::shared_ptr<const PixelBuffer>& picture, bool forceKeyframe) = 0;
    // The next access unit the encoder has ready, rewritten into `annexB`,
    // with the number of the picture it encodes (PixelBuffer::fotogramma):
    // 0; AVERROR(EAGAIN) when none is ready; AVERROR_EOF once drained;
    // VideoEncoderBackend::damagedOutput for one that is not Annex-B; or
    // the encoder's error.
    virtual int receive(std::vector<std::uint8_t>& annexB, bool& keyframe, std::uint32_t& fotogramma) = 0;
    // Ends the stream: receive() then gives what the encoder still holds.
    virtual void drain() = 0;

    // Whether new rates apply without a new session.
    virtual bool ratesInPlace() const = 0;
    virtual std::optional<Failure> setRates(const Settings& settings) = 0;

    virtual bool hardware() const = 0;
    // "libx264", "hevc_vaapi", ...
    virtual std::string name() const = 0;
};

} // namespace orvanto
