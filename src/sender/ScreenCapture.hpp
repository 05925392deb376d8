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
// handler on the capture queue "orvanto.capture". Made with create() and
// held in a shared_ptr: the stream's callbacks hold it weakly. Its
// operations are called on the main queue and complete there.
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

    // Runs `reader` on the capture queue with the samples of the current flow.
    void leggiCampioni(std::function<void(std::int64_t)> reader);
    // On the capture queue only: samples dropped as unchanged since the last call.
    std::int64_t senzaNovitaDallUltimaLettura();

    static bool isPermissionError(const ScreenCaptureError& error, bool preflightGranted);
    // The capture size for a monitor of real × real pixels: within the cap
    // (ORVANTO_MAX_W × ORVANTO_MAX_H, 4096 × 2304 by default) and the rung
    // of the size ladder in force.
    static MisuraInUscita misuraInUscita(std::int64_t realWidth, std::int64_t realHeight);
    static void log(std::string_view message);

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
    explicit ScreenCapture(Sistema sistema);

    void findTargetDisplay(std::optional<std::uint32_t> targetDisplayID, int attempt,
                           std::function<void(std::variant<DisplayInfo, ScreenCaptureError>)> done);
    void avvia(const DisplayInfo& display, Completion done);
    void stopImposed(const std::string& description);
    void primoCampione();
    void gestisciCampione(const CapturedSample& sample, const FrameHandler& handler);
    void statistiche(const SampleBuffer& buffer);
    std::int64_t adessoNs() const;
    void dropStream();

    Sistema sistema_;

    // Main queue.
    std::atomic<std::int64_t> activeFrameRate_;
    std::shared_ptr<CaptureStream> stream_;
    std::shared_ptr<StreamOutput> streamOutput_;
    std::shared_ptr<StreamDelegate> streamDelegate_;
    FrameHandler frameHandler_;
    std::int64_t flussoAttuale_ = 0;
    std::optional<std::uint32_t> ultimoSchermo_;
    CaptureConfig configurazione_;

    // Capture queue.
    std::int64_t totalFrames_ = 0;
    std::int64_t droppedFrames_ = 0;
    std::int64_t senzaNovitaLetti_ = 0;
    std::int64_t campioniDelFlusso_ = 0;
    std::int64_t avvioDelFlussoNs_ = 0;
    std::int64_t flussoDelConto_ = 0;
    std::function<void(std::int64_t, std::int64_t)> primoCampioneDelFlusso_;
    std::int64_t frameRateDelFlusso_ = 1;
    double ritmoLog_ = 5.0;
    Clock::TimePoint lastStatLogTime_;
    double fpsMassimo_ = 0;
    std::int64_t framesInWindow_ = 0;
    std::int64_t gusciVuoti_ = 0;
    std::int64_t gusciNellaFinestra_ = 0;
    std::vector<double> etaFotogrammi_;

    // Last, so that it goes first: no work of its runs on a half-destroyed capture.
    DispatchQueue captureQueue_;
};

} // namespace orvanto
