#include "receiver/ui/DisplayLinkController.hpp"

#include "platform/displays/Displays.hpp"
#include "platform/log/Log.hpp"
#include "receiver/ui/VistaOspite.hpp"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace orvanto {
namespace {

void logDisplayLink(const std::string& message) {
    Log::line("DisplayLink", message);
}

constexpr double fallbackRate = 60;
// A presented frame whose swap never comes (the window went away meanwhile)
// holds the beat this many periods at most.
constexpr int swapWaitPeriods = 4;

} // namespace

std::unique_ptr<DisplayLinkController> DisplayLinkController::init(std::uint32_t displayID, VistaOspite& view,
                                                                   std::function<void()> tick,
                                                                   Displays& displays) {
    std::optional<DisplayInfo> monitor;
    try {
        for (const auto& display : displays.list())
            if (display.id == displayID) monitor = display;
    } catch (const DisplaysError& error) {
        logDisplayLink(std::string("❌ DisplayLink creation failed (") + error.what() + ")");
        return nullptr;
    }
    if (!monitor) {
        logDisplayLink("❌ DisplayLink creation failed (no monitor with displayID=" + std::to_string(displayID) + ")");
        return nullptr;
    }
    const double rate = monitor->refreshRate >= 1 ? monitor->refreshRate : fallbackRate;
    char text[128];
    std::snprintf(text, sizeof text, "✅ DisplayLink pronto · displayID=%u · refresh=%.0fHz", displayID, rate);
    logDisplayLink(text);
    return std::unique_ptr<DisplayLinkController>(new DisplayLinkController(view, std::move(tick), rate));
}

DisplayLinkController::DisplayLinkController(VistaOspite& view, std::function<void()> tick,
                                             double refreshRate)
    : view_(&view), tick_(std::make_shared<std::function<void()>>(std::move(tick))),
      refreshRate_(refreshRate), period_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(1 / refreshRate))) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
    risveglio_->destinatario = &timer_;
}

DisplayLinkController::~DisplayLinkController() {
    {
        std::lock_guard guard(risveglio_->lock);
        risveglio_->destinatario = nullptr;
    }
    *alive_ = false;
    running_ = false;
    timer_.stop();
    QObject::disconnect(swaps_);
}

void DisplayLinkController::start() {
    if (!view_) {
        logDisplayLink("❌ DisplayLink start failed (the window is gone)");
        return;
    }
    if (!running_) {
        running_ = true;
        waitingForSwap_ = false;
        novita_ = false;
        swaps_ = QObject::connect(view_, &VistaOspite::scambiato, &timer_, [this] { swapped(); });
        after(std::chrono::steady_clock::duration::zero());
    }
    logDisplayLink("▶️  DisplayLink started");
}

void DisplayLinkController::stop() {
    if (running_) {
        running_ = false;
        timer_.stop();
        QObject::disconnect(swaps_);
    }
    logDisplayLink("⏹  DisplayLink stopped");
}

std::function<void()> DisplayLinkController::sveglia() {
    return [risveglio = risveglio_, this] {
        if (risveglio->chiesto.exchange(true)) return;
        std::lock_guard guard(risveglio->lock);
        // A wake posted to the timer is dropped with it: the controller is
        // reached only while it lives.
        if (risveglio->destinatario)
            QMetaObject::invokeMethod(risveglio->destinatario, [this] { svegliato(); }, Qt::QueuedConnection);
    };
}

void DisplayLinkController::svegliato() {
    risveglio_->chiesto = false;
    if (!running_ || !view_) return;
    if (waitingForSwap_) {
        novita_ = true;
        return;
    }
    timer_.stop();
    beat();
}

void DisplayLinkController::after(std::chrono::steady_clock::duration delay) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, decltype(delay)::zero()));
    timer_.start(static_cast<int>(ms.count()));
}

void DisplayLinkController::beat() {
    if (!running_ || !view_) return;
    lastBeat_ = std::chrono::steady_clock::now();
    const auto presented = view_->presentati();
    // The tick may stop the link, or let it go: the closure lives through
    // its own call.
    const auto tick = tick_;
    const auto alive = alive_;
    (*tick)();
    if (!*alive || !running_ || !view_) return;
    waitingForSwap_ = view_->presentati() != presented;
    after(waitingForSwap_ ? swapWaitPeriods * period_
                          : lastBeat_ + period_ - std::chrono::steady_clock::now());
}

void DisplayLinkController::swapped() {
    if (!running_ || !waitingForSwap_) return;
    waitingForSwap_ = false;
    // A new picture goes at once, from the event loop rather than from
    // inside the swap's notice. Otherwise a swap paced by the display has
    // taken the period already; an unpaced one returns at once and leaves
    // the rest of the period to wait.
    if (std::exchange(novita_, false)) after(std::chrono::steady_clock::duration::zero());
    else after(lastBeat_ + period_ - std::chrono::steady_clock::now());
}

} // namespace orvanto
