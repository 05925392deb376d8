#include "platform/input/FakeRawInput.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orvanto {

struct FakeRawInput::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Handler>> handlers;
    KeyboardState keyboard;
    bool refused = false;
};

namespace {

class FakeSubscription final : public RawInput::Subscription {
public:
    FakeSubscription(std::shared_ptr<FakeRawInput::State> state, std::shared_ptr<RawInput::Handler> handler)
        : state_(std::move(state)), handler_(std::move(handler)) {}
    ~FakeSubscription() override {
        std::lock_guard lock(state_->mutex);
        std::erase(state_->handlers, handler_);
    }

private:
    std::shared_ptr<FakeRawInput::State> state_;
    std::shared_ptr<RawInput::Handler> handler_;
};

} // namespace

FakeRawInput::FakeRawInput() : state_(std::make_shared<State>()) {}
FakeRawInput::~FakeRawInput() = default;

void FakeRawInput::emit(const RawEvent& event) {
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(state_->mutex);
        handlers = state_->handlers;
    }
    for (const auto& handler : handlers)
        (*handler)(event);
}

void FakeRawInput::key(std::uint32_t keycode, bool down, std::uint32_t time) {
    emit({.kind = down ? RawEvent::Kind::keyPress : RawEvent::Kind::keyRelease, .time = time, .detail = keycode});
}

void FakeRawInput::button(std::uint32_t button, bool down, std::uint32_t time, std::uint32_t flags) {
    emit({.kind = down ? RawEvent::Kind::buttonPress : RawEvent::Kind::buttonRelease,
          .time = time,
          .detail = button,
          .flags = flags});
}

void FakeRawInput::motion(double dx, double dy, std::uint32_t time) {
    emit({.kind = RawEvent::Kind::motion, .time = time, .hasX = true, .hasY = true, .dx = dx, .dy = dy});
}

void FakeRawInput::scroll(double vertical, double horizontal, std::uint32_t time) {
    emit({.kind = RawEvent::Kind::motion,
          .time = time,
          .scrollVertical = vertical,
          .scrollHorizontal = horizontal});
}

void FakeRawInput::setKeyboard(const KeyboardState& state) {
    std::lock_guard lock(state_->mutex);
    state_->keyboard = state;
}

void FakeRawInput::refuse(bool refused) {
    std::lock_guard lock(state_->mutex);
    state_->refused = refused;
}

int FakeRawInput::subscribers() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->handlers.size());
}

std::unique_ptr<RawInput::Subscription> FakeRawInput::subscribe(Handler handler) {
    std::lock_guard lock(state_->mutex);
    if (state_->refused)
        return nullptr;
    auto shared = std::make_shared<Handler>(std::move(handler));
    state_->handlers.push_back(shared);
    return std::make_unique<FakeSubscription>(state_, std::move(shared));
}

KeyboardState FakeRawInput::keyboard() {
    std::lock_guard lock(state_->mutex);
    return state_->keyboard;
}

} // namespace orvanto
