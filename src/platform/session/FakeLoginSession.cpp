#include "platform/session/FakeLoginSession.hpp"

#include "platform/dispatch/WorkQueue.hpp"

#include <atomic>

namespace orvanto {

struct FakeLoginSession::Shared {
    mutable std::mutex mutex;
    State state;
    std::string refusal;
    std::vector<Request> requests;
};

namespace {

class FakeInhibitor final : public LoginSession::Inhibitor {
public:
    FakeInhibitor(std::weak_ptr<FakeLoginSession::Shared> shared, std::size_t index)
        : shared_(std::move(shared)), index_(index) {}
    ~FakeInhibitor() override {
        *alive = false;
        if (auto shared = shared_.lock()) {
            std::lock_guard lock(shared->mutex);
            shared->requests[index_].released = true;
        }
    }

    // Cleared on destruction, read on the caller's queue.
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

private:
    std::weak_ptr<FakeLoginSession::Shared> shared_;
    std::size_t index_;
};

} // namespace

FakeLoginSession::FakeLoginSession() : shared_(std::make_shared<Shared>()) {}
FakeLoginSession::~FakeLoginSession() = default;

void FakeLoginSession::setState(State state) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->state == state) return;
        shared_->state = state;
    }
    observers_.post([state](const Events& events) {
        if (events.changed) events.changed(state);
    });
}

void FakeLoginSession::sleep() {
    observers_.post([](const Events& events) {
        if (events.willSleep) events.willSleep();
    });
}

void FakeLoginSession::wake() {
    observers_.post([](const Events& events) {
        if (events.didWake) events.didWake();
    });
}

void FakeLoginSession::requestLock() {
    observers_.post([](const Events& events) {
        if (events.lockRequested) events.lockRequested();
    });
}

void FakeLoginSession::refuseInhibitors(std::string failure) {
    std::lock_guard lock(shared_->mutex);
    shared_->refusal = std::move(failure);
}

std::vector<FakeLoginSession::Request> FakeLoginSession::requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
}

LoginSession::State FakeLoginSession::state() {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

std::unique_ptr<LoginSession::Observation> FakeLoginSession::observe(WorkQueue& queue, Events events) {
    return observers_.add(queue, std::move(events));
}

// A refused request leaves nothing held, as with logind.
std::unique_ptr<LoginSession::Inhibitor>
FakeLoginSession::inhibit(Inhibit what, std::string why, WorkQueue& queue,
                          std::function<void(const InhibitOutcome&)> outcome) {
    InhibitOutcome result;
    std::size_t index = 0;
    {
        std::lock_guard lock(shared_->mutex);
        result.taken = shared_->refusal.empty();
        result.failure = shared_->refusal;
        index = shared_->requests.size();
        shared_->requests.push_back({what, std::move(why), !result.taken});
    }
    auto inhibitor = std::make_unique<FakeInhibitor>(shared_, index);
    queue.async([alive = inhibitor->alive, outcome = std::move(outcome), result] {
        if (*alive && outcome) outcome(result);
    });
    return inhibitor;
}

} // namespace orvanto
