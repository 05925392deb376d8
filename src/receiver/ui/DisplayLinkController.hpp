#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace orvanto {

class Displays;
class VistaOspite;

// The beat of the receiver's drawing: calls the tick once per refresh of the
// monitor that shows the window, on the GUI thread. A beat that presented a
// frame waits for the window's frame swap; where the display paces swaps
// that is the refresh, where nothing does (Xvfb, llvmpipe) the rest of the
// monitor's refresh period is waited out too. A beat that presented nothing
// waits one period, so an idle screen never spins and never shows a blank
// frame. A new picture cuts any wait but the swap's: it is drawn as soon as
// the display can take it, not at the next period.
class DisplayLinkController {
  public:
    // None, logged, when `displayID` names no monitor of `displays`. The
    // period is that monitor's refresh rate, else 60 Hz.
    static std::unique_ptr<DisplayLinkController> init(std::uint32_t displayID, VistaOspite& view,
                                                       std::function<void()> tick, Displays& displays);
    // Stops, without a log line.
    ~DisplayLinkController();

    void start();
    void stop();

    // Asks for a beat as soon as the last frame is swapped. Callable from any
    // thread, also once the controller is gone; asks made before the beat
    // runs come to one beat.
    std::function<void()> sveglia();

    // The monitor's refresh rate in Hz that the beat follows.
    double refreshRate() const { return refreshRate_; }

  private:
    DisplayLinkController(VistaOspite& view, std::function<void()> tick, double refreshRate);

    void beat();
    void swapped();
    void svegliato();
    void after(std::chrono::steady_clock::duration delay);

    // What a wake from another thread reaches: the controller's timer while
    // the controller lives, nothing after.
    struct Risveglio {
        std::mutex lock;
        QObject* destinatario = nullptr;
        std::atomic<bool> chiesto{false};
    };

    QPointer<VistaOspite> view_;
    std::shared_ptr<std::function<void()>> tick_;
    // False once the controller is gone: a tick may let it go.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    double refreshRate_;
    std::chrono::steady_clock::duration period_;
    QTimer timer_;
    QMetaObject::Connection swaps_;
    bool running_ = false;
    bool waitingForSwap_ = false;
    // A new picture came while a swap was awaited.
    bool novita_ = false;
    std::shared_ptr<Risveglio> risveglio_ = std::make_shared<Risveglio>();
    std::chrono::steady_clock::time_point lastBeat_;
};

} // namespace orvanto
