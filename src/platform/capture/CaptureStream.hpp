#pragma once

#include "platform/video/SampleBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanto {

class DispatchQueue;

// Whether a sample carries a new picture. The values are those that
// screen-capture frameworks give their frame statuses.
enum class FrameStatus : int { complete = 0, idle = 1 };

struct CapturedSample {
    // For the frame timeline, nanoseconds on CLOCK_MONOTONIC, 0 when not
    // known: when the capture first saw the change that the picture shows
    // (none for a picture asked for, or for the pointer alone), and when it
    // had read and converted it. Only on the sample that brings the picture.
    struct Tempi {
        std::uint64_t dannoVisto = 0;
        std::uint64_t catturato = 0;
        std::uint64_t convertito = 0;
    };

    // Empty when the capture could not tell.
    std::optional<FrameStatus> status;
    // An idle sample carries the previous picture again.
    SampleBuffer buffer;
    Tempi tempi;
};

struct CaptureConfig {
    std::uint32_t displayID = 0;
    // The size of the pictures handed out; the monitor is scaled to it.
    int width = 0;
    int height = 0;
    int frameRate = 30;
    // Pictures in circulation at once (at least 1). A capture that finds all
    // of them held downstream delivers a complete sample without a picture,
    // and the change goes out with the first beat after one is let go.
    int queueDepth = 3;
    // Draws the pointer into the picture.
    bool showsCursor = true;
};

// The description avoids words of refused access: the capture's caller
// judges by them whether the user must grant something.
class CaptureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One monitor captured at most at its frame rate: a change goes out when the
// server reports it, one frame interval after the previous picture at the
// soonest, and a still screen gives an idle sample at every beat of the
// rate. Every call, and every handler, runs on the sample queue the stream
// was made with.
class CaptureStream {
public:
    struct Handlers {
        std::function<void(const CapturedSample&)> onSample;
        // The stream ended on its own (server gone, monitor turned off or
        // removed); it delivers nothing more.
        std::function<void(const CaptureError&)> onStop;
    };

    virtual ~CaptureStream() = default;

    // Throw CaptureError.
    virtual void start() = 0;
    virtual void stop() = 0;
    // A new output size, rate or cursor choice for the same monitor.
    virtual void update(const CaptureConfig& config) = 0;
    // The next beat delivers a complete picture even when nothing changed.
    virtual void requestFrame() = 0;
};

// Makes a stream for a monitor (CaptureError when it cannot).
using CaptureStreamFactory =
    std::function<std::unique_ptr<CaptureStream>(const CaptureConfig&, DispatchQueue& sampleQueue, CaptureStream::Handlers)>;

namespace X11Capture {
// Streams of the X server named by `name` (DISPLAY when empty): MIT-SHM
// reads, XDamage for changes, NV12 in BT.709 limited range.
CaptureStreamFactory factory(std::string name = {});
} // namespace X11Capture

} // namespace orvanto
