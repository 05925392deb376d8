#pragma once

// Events of a sound-server connection collected for a test, waited for with
// deadlines.

#include "platform/audio/SystemAudioTap.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace orvanto {

class AudioEvents {
public:
    explicit AudioEvents(SystemAudioTap& tap) : tap_(tap) {
        gettone_ = tap_.ascolta([this](EventoAudio e, std::uint32_t i) {
            std::lock_guard lock(mutex_);
            eventi_.emplace_back(e, i);
            cv_.notify_all();
        });
    }
    ~AudioEvents() { tap_.smettiDiAscoltare(gettone_); }

    // Waits until `evento` (with `indice`, when given) has come since the
    // last take; true when it did, and what came before it is dropped.
    bool waitFor(EventoAudio evento, std::optional<std::uint32_t> indice = std::nullopt,
                 std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        auto matches = [&](const std::pair<EventoAudio, std::uint32_t>& e) {
            return e.first == evento && (!indice || e.second == *indice);
        };
        if (!cv_.wait_for(lock, limit, [&] { return std::any_of(eventi_.begin(), eventi_.end(), matches); })) {
            return false;
        }
        eventi_.erase(eventi_.begin(), std::find_if(eventi_.begin(), eventi_.end(), matches) + 1);
        return true;
    }

    std::size_t count(EventoAudio evento) {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(eventi_.begin(), eventi_.end(), [&](const auto& e) { return e.first == evento; }));
    }

private:
    SystemAudioTap& tap_;
    AscoltiAudio::Gettone gettone_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<EventoAudio, std::uint32_t>> eventi_;
};

} // namespace orvanto
