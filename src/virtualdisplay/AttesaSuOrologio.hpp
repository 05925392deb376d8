#pragma once

#include "platform/dispatch/Clock.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace orvanto {

// Blocks its caller for a span of a clock: in real time on a clock that
// moves by itself, else until the clock has been moved past the span's end.
class AttesaSuOrologio final : private Clock::Watcher {
public:
    explicit AttesaSuOrologio(Clock& clock);
    ~AttesaSuOrologio();
    AttesaSuOrologio(const AttesaSuOrologio&) = delete;
    AttesaSuOrologio& operator=(const AttesaSuOrologio&) = delete;

    void aspetta(Clock::Duration durata);

    // For whoever moves the clock: the end of the wait under way, once a
    // wait later than the `dopo`-th has begun (waits are counted from 1),
    // within `limite` of real time.
    struct Inizio {
        std::uint64_t numero = 0;
        Clock::TimePoint fine;
    };
    std::optional<Inizio> attendiInizio(std::uint64_t dopo, std::chrono::milliseconds limite);

    Clock& clock() const { return clock_; }

private:
    std::future<void> timeMoved() override;

    Clock& clock_;
    bool manuale_ = false;
    std::mutex mutex_;
    std::condition_variable cambiato_;
    std::uint64_t iniziate_ = 0;
    std::optional<Clock::TimePoint> fine_;
};

} // namespace orvanto
