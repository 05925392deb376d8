#include "platform/input/RecordingEventPoster.hpp"

#include <mutex>
#include <utility>

namespace orvanto {

struct RecordingEventPoster::State {
    mutable std::mutex mutex;
    std::vector<Posted> posted;
    std::optional<PointerState> pointer = PointerState{};
    bool capsLock = false;
    HeldByXTest held;
    HeldByXTest recorded;
    bool available = true;
    bool broken = false;
    std::uint64_t dropped = 0;

    void post(Posted event) {
        std::lock_guard lock(mutex);
        if (broken)
            ++dropped;
        else
            posted.push_back(event);
    }
};

RecordingEventPoster::RecordingEventPoster() : state_(std::make_shared<State>()) {}
RecordingEventPoster::~RecordingEventPoster() = default;

std::vector<RecordingEventPoster::Posted> RecordingEventPoster::posted() const {
    std::lock_guard lock(state_->mutex);
    return state_->posted;
}

void RecordingEventPoster::clearPosted() {
    std::lock_guard lock(state_->mutex);
    state_->posted.clear();
}

void RecordingEventPoster::setPointer(std::optional<PointerState> pointer) {
    std::lock_guard lock(state_->mutex);
    state_->pointer = pointer;
}

void RecordingEventPoster::setCapsLock(bool locked) {
    std::lock_guard lock(state_->mutex);
    state_->capsLock = locked;
}

void RecordingEventPoster::setHeld(HeldByXTest held) {
    std::lock_guard lock(state_->mutex);
    state_->held = std::move(held);
}

void RecordingEventPoster::setRecorded(HeldByXTest recorded) {
    std::lock_guard lock(state_->mutex);
    state_->recorded = std::move(recorded);
}

void RecordingEventPoster::setAvailable(bool available) {
    std::lock_guard lock(state_->mutex);
    state_->available = available;
}

void RecordingEventPoster::setBroken(bool broken) {
    std::lock_guard lock(state_->mutex);
    state_->broken = broken;
}

void RecordingEventPoster::moveTo(std::int32_t x, std::int32_t y) {
    state_->post(Posted::move(x, y));
}

void RecordingEventPoster::button(std::uint8_t button, bool down) {
    state_->post(Posted::press(Posted::Kind::button, button, down));
}

void RecordingEventPoster::key(std::uint8_t keycode, bool down) {
    state_->post(Posted::press(Posted::Kind::key, keycode, down));
}

std::optional<PointerState> RecordingEventPoster::pointer() {
    std::lock_guard lock(state_->mutex);
    return state_->pointer;
}

bool RecordingEventPoster::capsLock() {
    std::lock_guard lock(state_->mutex);
    return state_->capsLock;
}

HeldByXTest RecordingEventPoster::held() {
    std::lock_guard lock(state_->mutex);
    return state_->held;
}

HeldByXTest RecordingEventPoster::releaseRecorded() {
    HeldByXTest recorded;
    {
        std::lock_guard lock(state_->mutex);
        recorded = std::exchange(state_->recorded, {});
    }
    for (auto b : recorded.buttons) button(b, false);
    for (auto k : recorded.keys) key(k, false);
    return recorded;
}

bool RecordingEventPoster::available() {
    std::lock_guard lock(state_->mutex);
    return state_->available;
}

std::uint64_t RecordingEventPoster::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

} // namespace orvanto
