#pragma once

// Events of a sound-server connection collected for a test, waited for with
// deadlines.

#include "platform/audio/SystemAudioTap.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvanto {

class AudioEvents {
public:
    // The listener holds the state, not this object: a call already under
    // way when the listener is removed still finds it.
    explicit AudioEvents(SystemAudioTap& tap) : tap_(tap) {
        gettone_ = tap_.ascolta([stato = stato_](EventoAudio e, std::uint32_t i) {
            std::lock_guard lock(stato->mutex);
            stato->eventi.emplace_back(e, i);
            stato->cv.notify_all();
        });
    }
    ~AudioEvents() { tap_.smettiDiAscoltare(gettone_); }

    // Waits until `evento` (with `indice`, when given) has come since the
    // last take; true when it did, and what came before it is dropped.
    bool waitFor(EventoAudio evento, std::optional<std::uint32_t> indice = std::nullopt,
                 std::chrono::steady_clock::duration limit = std::chrono::seconds(10)) {
        std::unique_lock lock(stato_->mutex);
        auto& eventi = stato_->eventi;
        auto matches = [&](const std::pair<EventoAudio, std::uint32_t>& e) {
            return e.first == evento && (!indice || e.second == *indice);
        };
        if (!stato_->cv.wait_for(lock, limit, [&] { return std::any_of(eventi.begin(), eventi.end(), matches); })) {
            return false;
        }
        eventi.erase(eventi.begin(), std::find_if(eventi.begin(), eventi.end(), matches) + 1);
        return true;
    }

    std::size_t count(EventoAudio evento) {
        std::lock_guard lock(stato_->mutex);
        return static_cast<std::size_t>(
            std::count_if(stato_->eventi.begin(), stato_->eventi.end(), [&](const auto& e) { return e.first == evento; }));
    }

private:
    struct Stato {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::pair<EventoAudio, std::uint32_t>> eventi;
    };
    SystemAudioTap& tap_;
    std::shared_ptr<Stato> stato_ = std::make_shared<Stato>();
    AscoltiAudio::Gettone gettone_;
};

} // namespace orvanto
