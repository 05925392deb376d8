#include "platform/input/RecordingEventTap.hpp"

#include <mutex>

namespace orvanto {

struct RecordingEventTap::State {
    mutable std::mutex mutex;
    std::optional<PointerState> pointer = PointerState{};
    bool refused = false;
    bool passOnLost = false;
    bool grabbed = false;
    bool hidden = false;
    int pointerQueries = 0;
    std::vector<Call> calls;
};

RecordingEventTap::RecordingEventTap() : state_(std::make_shared<State>()) {}
RecordingEventTap::~RecordingEventTap() = default;

void RecordingEventTap::setPointer(std::optional<PointerState> pointer) {
    std::lock_guard lock(state_->mutex);
    state_->pointer = pointer;
}

void RecordingEventTap::refuseGrab(bool refused) {
    std::lock_guard lock(state_->mutex);
    state_->refused = refused;
}

void RecordingEventTap::losePassOn(bool lost) {
    std::lock_guard lock(state_->mutex);
    state_->passOnLost = lost;
}

std::vector<RecordingEventTap::Call> RecordingEventTap::calls() const {
    std::lock_guard lock(state_->mutex);
    return state_->calls;
}

void RecordingEventTap::clearCalls() {
    std::lock_guard lock(state_->mutex);
    state_->calls.clear();
}

bool RecordingEventTap::grabbed() const {
    std::lock_guard lock(state_->mutex);
    return state_->grabbed;
}

bool RecordingEventTap::cursorHidden() const {
    std::lock_guard lock(state_->mutex);
    return state_->hidden;
}

int RecordingEventTap::pointerQueries() const {
    std::lock_guard lock(state_->mutex);
    return state_->pointerQueries;
}

std::optional<PointerState> RecordingEventTap::pointer() {
    std::lock_guard lock(state_->mutex);
    ++state_->pointerQueries;
    return state_->pointer;
}

bool RecordingEventTap::grab() {
    std::lock_guard lock(state_->mutex);
    if (state_->refused)
        return false;
    state_->grabbed = true;
    state_->calls.push_back({Call::Kind::grab});
    return true;
}

void RecordingEventTap::release() {
    std::lock_guard lock(state_->mutex);
    if (!state_->grabbed)
        return;
    state_->grabbed = false;
    state_->calls.push_back({Call::Kind::release});
}

bool RecordingEventTap::passOn(std::uint8_t keycode) {
    std::lock_guard lock(state_->mutex);
    if (!state_->grabbed)
        return true;
    state_->calls.push_back({Call::Kind::passOn, keycode});
    state_->grabbed = !state_->passOnLost;
    return state_->grabbed;
}

void RecordingEventTap::hideCursor() {
    std::lock_guard lock(state_->mutex);
    if (state_->hidden)
        return;
    state_->hidden = true;
    state_->calls.push_back({Call::Kind::hideCursor});
}

void RecordingEventTap::showCursor() {
    std::lock_guard lock(state_->mutex);
    if (!state_->hidden)
        return;
    state_->hidden = false;
    state_->calls.push_back({Call::Kind::showCursor});
}

void RecordingEventTap::warp(std::int32_t x, std::int32_t y) {
    std::lock_guard lock(state_->mutex);
    state_->calls.push_back({Call::Kind::warp, x, y});
}

} // namespace orvanto
