#include "platform/displays/FakeDisplays.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>

namespace orvanto {

struct FakeDisplays::State {
    mutable std::mutex mutex;
    std::vector<DisplayInfo> displays;
    std::deque<std::vector<DisplayInfo>> queued;
    std::string failure;
    PointerPosition pointer;
    bool awake = true;
    int listCalls = 0;
    struct Observer {
        WorkQueue* queue;
        std::shared_ptr<ChangeHandler> handler;
    };
    std::vector<Observer> observers;
};

namespace {

class FakeObservation final : public Displays::Observation {
public:
    FakeObservation(std::shared_ptr<FakeDisplays::State> state, std::shared_ptr<Displays::ChangeHandler> handler)
        : state_(std::move(state)), handler_(std::move(handler)) {}
    ~FakeObservation() override {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->observers, [&](const auto& o) { return o.handler == handler_; });
        *handler_ = nullptr;
    }

private:
    std::shared_ptr<FakeDisplays::State> state_;
    std::shared_ptr<Displays::ChangeHandler> handler_;
};

} // namespace

FakeDisplays::FakeDisplays() : state_(std::make_shared<State>()) {}
FakeDisplays::~FakeDisplays() = default;

void FakeDisplays::set(std::vector<DisplayInfo> displays) {
    std::lock_guard lock(state_->mutex);
    state_->displays = std::move(displays);
}

void FakeDisplays::queue(std::vector<DisplayInfo> displays) {
    std::lock_guard lock(state_->mutex);
    state_->queued.push_back(std::move(displays));
}

void FakeDisplays::failWith(std::string description) {
    std::lock_guard lock(state_->mutex);
    state_->failure = std::move(description);
}

void FakeDisplays::setPointer(PointerPosition position) {
    std::lock_guard lock(state_->mutex);
    state_->pointer = position;
}

void FakeDisplays::setAwake(bool awake) {
    std::lock_guard lock(state_->mutex);
    state_->awake = awake;
}

void FakeDisplays::change(std::vector<DisplayInfo> displays) {
    std::lock_guard lock(state_->mutex);
    auto before = state_->displays;
    state_->displays = displays;
    for (const auto& observer : state_->observers)
        observer.queue->async([handler = observer.handler, before, displays] {
            if (*handler) (*handler)(before, displays);
        });
}

int FakeDisplays::listCalls() const {
    std::lock_guard lock(state_->mutex);
    return state_->listCalls;
}

std::vector<DisplayInfo> FakeDisplays::list() {
    std::lock_guard lock(state_->mutex);
    ++state_->listCalls;
    if (!state_->failure.empty()) throw DisplaysError(state_->failure);
    if (!state_->queued.empty()) {
        auto next = std::move(state_->queued.front());
        state_->queued.pop_front();
        return next;
    }
    return state_->displays;
}

PointerPosition FakeDisplays::pointer() {
    std::lock_guard lock(state_->mutex);
    return state_->pointer;
}

bool FakeDisplays::awake() {
    std::lock_guard lock(state_->mutex);
    return state_->awake;
}

bool FakeDisplays::reachable() {
    std::lock_guard lock(state_->mutex);
    return state_->failure.empty();
}

std::unique_ptr<Displays::Observation> FakeDisplays::observe(WorkQueue& queue, ChangeHandler handler) {
    std::lock_guard lock(state_->mutex);
    auto shared = std::make_shared<ChangeHandler>(std::move(handler));
    state_->observers.push_back({&queue, shared});
    return std::make_unique<FakeObservation>(state_, shared);
}

} // namespace orvanto
