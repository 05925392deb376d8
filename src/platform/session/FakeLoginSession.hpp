#pragma once

#include "platform/session/EventObservers.hpp"
#include "platform/session/LoginSession.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// A login session driven by hand, for tests of what uses the layer.
class FakeLoginSession final : public LoginSession {
public:
    // An inhibitor asked for, in the order of the requests.
    struct Request {
        Inhibit what = Inhibit::idle;
        std::string why;
        bool released = false;
    };

    FakeLoginSession();
    ~FakeLoginSession() override;

    // Tells the observers when it differs from the state before.
    void setState(State state);
    void sleep();
    void wake();
    void requestLock();
    // Inhibitors asked for from now on are refused with `failure` (empty:
    // taken again).
    void refuseInhibitors(std::string failure);
    std::vector<Request> requests() const;

    State state() override;
    std::unique_ptr<Observation> observe(WorkQueue& queue, Events events) override;
    std::unique_ptr<Inhibitor> inhibit(Inhibit what, std::string why, WorkQueue& queue,
                                       std::function<void(const InhibitOutcome&)> outcome) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    EventObservers<Events, Observation> observers_;
};

} // namespace orvanto
