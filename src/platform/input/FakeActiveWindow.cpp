#include "platform/input/FakeActiveWindow.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <mutex>
#include <set>

namespace orvanto {

struct FakeActiveWindow::State {
    mutable std::mutex mutex;
    std::optional<FrontWindow> front;
    std::set<std::uint32_t> closed;
    std::vector<std::uint32_t> activated;
    struct Observer {
        WorkQueue* queue;
        std::shared_ptr<ChangeHandler> handler;
    };
    std::vector<Observer> observers;
};

namespace {

class FakeObservation final : public ActiveWindow::Observation {
public:
    FakeObservation(std::shared_ptr<FakeActiveWindow::State> state,
                    std::shared_ptr<ActiveWindow::ChangeHandler> handler)
        : state_(std::move(state)), handler_(std::move(handler)) {}
    ~FakeObservation() override {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->observers, [&](const auto& o) { return o.handler == handler_; });
        *handler_ = nullptr;
    }

private:
    std::shared_ptr<FakeActiveWindow::State> state_;
    std::shared_ptr<ActiveWindow::ChangeHandler> handler_;
};

} // namespace

FakeActiveWindow::FakeActiveWindow() : state_(std::make_shared<State>()) {}
FakeActiveWindow::~FakeActiveWindow() = default;

void FakeActiveWindow::set(std::optional<FrontWindow> front) {
    std::lock_guard lock(state_->mutex);
    if (state_->front == front)
        return;
    state_->front = front;
    for (const auto& observer : state_->observers)
        observer.queue->async([state = state_, handler = observer.handler, front] {
            ChangeHandler call;
            {
                std::lock_guard lock(state->mutex);
                call = *handler;
            }
            if (call)
                call(front);
        });
}

void FakeActiveWindow::close(std::uint32_t window) {
    std::lock_guard lock(state_->mutex);
    state_->closed.insert(window);
}

std::vector<std::uint32_t> FakeActiveWindow::activated() const {
    std::lock_guard lock(state_->mutex);
    return state_->activated;
}

std::optional<FrontWindow> FakeActiveWindow::current() {
    std::lock_guard lock(state_->mutex);
    return state_->front;
}

std::unique_ptr<ActiveWindow::Observation> FakeActiveWindow::observe(WorkQueue& queue, ChangeHandler handler) {
    auto shared = std::make_shared<ChangeHandler>(std::move(handler));
    std::lock_guard lock(state_->mutex);
    state_->observers.push_back({&queue, shared});
    return std::make_unique<FakeObservation>(state_, std::move(shared));
}

bool FakeActiveWindow::activate(std::uint32_t window) {
    std::lock_guard lock(state_->mutex);
    state_->activated.push_back(window);
    return !state_->closed.contains(window);
}

} // namespace orvanto
