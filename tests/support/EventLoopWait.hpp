#pragma once

// For tests only: runs the Qt event loop, and the main queue when given,
// until `done` answers true or `limit` of real time has passed. Sleeps
// between events instead of spinning.

#include "platform/dispatch/MainQueue.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace orvanto {

inline bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                           MainQueue* main = nullptr) {
    // Wakes the loop often enough to drain the main queue's delayed work.
    QTimer wake;
    wake.start(5);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (main) main->drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Runs events as runEventsUntil does until `vero` has held for a second on
// end: what the window manager and Qt still had to do has been done by then.
inline bool holdsForASecond(const std::function<bool()>& vero, std::chrono::milliseconds limit,
                            MainQueue* main = nullptr) {
    std::optional<std::chrono::steady_clock::time_point> da;
    return runEventsUntil(
        [&] {
            if (!vero()) da.reset();
            else if (!da) da = std::chrono::steady_clock::now();
            return da && std::chrono::steady_clock::now() - *da >= std::chrono::seconds(1);
        },
        limit, main);
}

} // namespace orvanto
