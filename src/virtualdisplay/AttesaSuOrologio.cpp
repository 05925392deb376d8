#include "virtualdisplay/AttesaSuOrologio.hpp"

#include <thread>

namespace orvanto {

AttesaSuOrologio::AttesaSuOrologio(Clock& clock) : clock_(clock), manuale_(clock.watch(*this)) {}

AttesaSuOrologio::~AttesaSuOrologio() {
    if (manuale_) clock_.unwatch(*this);
}

void AttesaSuOrologio::aspetta(Clock::Duration durata) {
    const auto fine = clock_.now() + durata;
    if (!manuale_) {
        std::this_thread::sleep_until(fine);
        return;
    }
    std::unique_lock lock(mutex_);
    ++iniziate_;
    fine_ = fine;
    cambiato_.notify_all();
    cambiato_.wait(lock, [&] { return clock_.now() >= fine; });
    fine_.reset();
}

std::optional<AttesaSuOrologio::Inizio> AttesaSuOrologio::attendiInizio(std::uint64_t dopo,
                                                                       std::chrono::milliseconds limite) {
    std::unique_lock lock(mutex_);
    if (!cambiato_.wait_for(lock, limite, [&] { return iniziate_ > dopo && fine_; })) return std::nullopt;
    return Inizio{iniziate_, *fine_};
}

std::future<void> AttesaSuOrologio::timeMoved() {
    {
        // Taken so that a waiter between its check and its sleep is not missed.
        std::lock_guard guard(mutex_);
    }
    cambiato_.notify_all();
    return {};
}

} // namespace orvanto
