#include "platform/hotkeys/FakeGlobalHotkeys.hpp"

#include <map>
#include <mutex>

namespace orvanto {

struct FakeGlobalHotkeys::State {
    mutable std::mutex mutex;
    int registrationStatus = ok;
    int handlerStatus = ok;
    std::uint64_t last = 0;
    std::map<std::uint64_t, Registration> registrations;
    std::map<std::uint64_t, EventHandler> handlers;
};

FakeGlobalHotkeys::FakeGlobalHotkeys() : state_(std::make_shared<State>()) {}
FakeGlobalHotkeys::~FakeGlobalHotkeys() = default;

void FakeGlobalHotkeys::refuseRegistrations(int status) {
    std::lock_guard lock(state_->mutex);
    state_->registrationStatus = status;
}

void FakeGlobalHotkeys::refuseHandlers(int status) {
    std::lock_guard lock(state_->mutex);
    state_->handlerStatus = status;
}

std::vector<FakeGlobalHotkeys::Registration> FakeGlobalHotkeys::registrations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<Registration> all;
    for (const auto& [serial, registration] : state_->registrations)
        all.push_back(registration);
    return all;
}

int FakeGlobalHotkeys::handlers() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->handlers.size());
}

bool FakeGlobalHotkeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::vector<HotKeyID> pressed;
    std::vector<std::pair<std::uint64_t, EventHandler>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [serial, r] : state_->registrations)
            if (r.keyCode == keyCode && r.modifiers == modifiers) pressed.push_back(r.id);
        handlers.assign(state_->handlers.begin(), state_->handlers.end());
    }
    for (const auto& id : pressed)
        for (auto& [serial, handler] : handlers)
            if (handler(id)) break;
    return !pressed.empty();
}

GlobalHotkeys::Result FakeGlobalHotkeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                        HotKeyID id) {
    std::lock_guard lock(state_->mutex);
    if (state_->registrationStatus != ok) return {state_->registrationStatus, nullptr};
    std::uint64_t serial = ++state_->last;
    state_->registrations.emplace(serial, Registration{keyCode, modifiers, id});
    return {ok, std::make_unique<Token>([state = state_, serial] {
                std::lock_guard lock(state->mutex);
                state->registrations.erase(serial);
            })};
}

GlobalHotkeys::Result FakeGlobalHotkeys::installHandler(EventHandler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->handlerStatus != ok) return {state_->handlerStatus, nullptr};
    std::uint64_t serial = ++state_->last;
    state_->handlers.emplace(serial, std::move(handler));
    return {ok, std::make_unique<Token>([state = state_, serial] {
                std::lock_guard lock(state->mutex);
                state->handlers.erase(serial);
            })};
}

} // namespace orvanto
