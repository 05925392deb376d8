#pragma once

#include "platform/capture/CaptureStream.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/video/SampleBuffer.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanto {

class WorkQueue;

struct ScreenCaptureError {
    enum class Kind { streamCreationFailed, streamStartFailed, targetDisplayNotFound, noDisplaysFound, permissionDenied };

    Kind kind;
    // streamCreationFailed, streamStartFailed: the underlying error's description.
    std::string underlying;
    // targetDisplayNotFound
    std::uint32_t wantedID = 0;
    std::vector<std::uint32_t> availableIDs;

    static ScreenCaptureError streamCreationFailed(std::string underlying);
    static ScreenCaptureError streamStartFailed(std::string underlying);
    static ScreenCaptureError targetDisplayNotFound(std::uint32_t wantedID, std::vector<std::uint32_t> availableIDs);
    static ScreenCaptureError noDisplaysFound();
    static ScreenCaptureError permissionDenied();

    // Localised.
    std::string description() const;
};

// Captures one monitor and hands every frame with a new picture to a frame
// handler on the capture queue "orvanto.capture".
//
// Lifetime: made with create() and held in a shared_ptr by its owner, on
// the main queue, where every operation is called and completes and where
// the last reference must go. Work on the capture queue never holds the
// capture itself, only its capture-side state, so the destructor always runs
// on the owner's thread: it ends the stream and waits for what the capture
// queue still has to do. Once it has returned, nothing of the capture uses
// the clock or the main queue of its Sistema again, and the owner may
// destroy them.
class ScreenCapture : public std::enable_shared_from_this<ScreenCapture> {
public:
    using FrameHandler = std::function<void(const SampleBuffer&)>;
    using Completion = std::function<void(std::optional<ScreenCaptureError>)>;

    // What the capture runs on: the X server, or doubles in tests.
    struct Sistema {
        std::shared_ptr<Displays> displays;
        CaptureStreamFactory streams;
        WorkQueue* mainQueue = nullptr;
        Clock* clock = nullptr;

        // DISPLAY's server, the process's main queue, the steady clock.
        static Sistema x11();
    };

    struct MisuraInUscita {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool clamped = false;
        std::int64_t capWidth = 0;
        std::int64_t capHeight = 0;
        friend bool operator==(const MisuraInUscita&, const MisuraInUscita&) = default;
    };

    static std::shared_ptr<ScreenCapture> create(Sistema sistema = Sistema::x11());
    ~ScreenCapture();

    void start(std::optional<std::uint32_t> targetDisplayID, std::int64_t fps, FrameHandler frameHandler,
               Completion done);
    void stop(std::function<void()> done);
    void riavvia(Completion done);
    void updateConfigurationForDisplayChange(std::uint32_t targetDisplayID, std::function<void(bool)> done);
    // The next tick of the running stream delivers a complete picture even
    // when nothing on the monitor changed. Does nothing without a stream.
    void chiediFotogramma();

    // Runs `reader` on the capture queue with the samples of the current flow.
    void leggiCampioni(std::function<void(std::int64_t)> reader);
    // On the capture queue only: samples dropped as unchanged since the last call.
    std::int64_t senzaNovitaDallUltimaLettura();

    // Judged by the wrapped error of a failed set-up or start (never by the
    // localised description around it).
    static bool isPermissionError(const ScreenCaptureError& error, bool preflightGranted);
    // The capture size for a monitor of real × real pixels: within the cap
    // (ORVANTO_MAX_W × ORVANTO_MAX_H, 4096 × 2304 by default) and the rung
    // of the size ladder in force.
    static MisuraInUscita misuraInUscita(std::int64_t realWidth, std::int64_t realHeight);
    static void log(std::string_view message);

    // The queue of every frame callback: the engine's frame path and its
    // timers run on it too.
    WorkQueue& captureQueue() { return captureQueue_; }
    // Main queue: the current flow's number, raised by every restart.
    std::int64_t flussoAttuale() const { return flussoAttuale_; }

    std::int64_t activeFrameRate() const { return activeFrameRate_; }
    void setActiveFrameRate(std::int64_t fps);

    // Set on the main queue before a start; called there.
    std::function<void()> onStreamStoppedExternally;
    std::function<bool()> interruzioneVaSegnalata;
    // Set before each start; called on the capture queue with the
    // milliseconds to the flow's first sample and the flow's number.
    std::function<void(std::int64_t, std::int64_t)> onPrimoCampione;

    class Zitto;
    class StreamOutput;
    class StreamDelegate;

private:
    // What the capture queue works on: the stream and the counters of the
    // samples. Work on that queue holds this, never the capture.
    struct Lato;

    explicit ScreenCapture(Sistema sistema);

    void findTargetDisplay(std::uint64_t avvio, std::optional<std::uint32_t> targetDisplayID, int attempt,
                           std::function<void(std::variant<DisplayInfo, ScreenCaptureError>)> done);
    void avvia(std::uint64_t avvio, const DisplayInfo& display, Completion done);
    // Main queue: the end of start number `avvio`, told to `done` unless a
    // stop called it off first.
    void concludiAvvio(std::uint64_t avvio, std::optional<ScreenCaptureError> error, const Completion& done);
    void concludiAvvioDopo(std::uint64_t avvio, ScreenCaptureError error, Completion done);
    static ScreenCaptureError avvioAnnullato();
    void stopImposed(std::uint64_t generazione, const std::string& description);
    std::int64_t adessoNs() const;

    Sistema sistema_;

    // Main queue.
    std::atomic<std::int64_t> activeFrameRate_;
    // Whether a stream runs: set when a start completes, cleared by stop.
    bool streamAvviato_ = false;
    // Counts the starts; the one under way, until it completes or a stop
    // calls it off.
    std::uint64_t avvii_ = 0;
    std::optional<std::uint64_t> avvioInCorso_;
    // Counts the streams set up; a stop notice names the one it came from.
    std::uint64_t generazioneStream_ = 0;
    std::shared_ptr<StreamOutput> streamOutput_;
    std::shared_ptr<StreamDelegate> streamDelegate_;
    FrameHandler frameHandler_;
    std::int64_t flussoAttuale_ = 0;
    std::optional<std::uint32_t> ultimoSchermo_;
    CaptureConfig configurazione_;

    const std::shared_ptr<Lato> lato_;

    // Last, so that it goes first: its remaining work runs, and its thread
    // ends, while everything above is still whole.
    DispatchQueue captureQueue_;
};

} // namespace orvanto
