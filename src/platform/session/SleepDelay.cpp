#include "platform/session/SleepDelay.hpp"

#include "platform/log/Log.hpp"

#include <utility>

namespace orvanto {

SleepDelay::SleepDelay(LoginSession& session, WorkQueue& queue, std::string why, LoginSession::Events events)
    : session_(session), queue_(queue), why_(std::move(why)), events_(std::move(events)) {
    observation_ = session_.observe(queue_, {.changed = events_.changed,
                                             .willSleep =
                                                 [this] {
                                                     if (events_.willSleep) events_.willSleep();
                                                     held_.reset();
                                                 },
                                             .didWake =
                                                 [this] {
                                                     take();
                                                     if (events_.didWake) events_.didWake();
                                                 },
                                             .lockRequested = events_.lockRequested});
    take();
}

// The observation goes first: no event reaches a half-destroyed object.
SleepDelay::~SleepDelay() {
    observation_.reset();
}

void SleepDelay::take() {
    held_ = session_.inhibit(LoginSession::Inhibit::sleepDelay, why_, queue_,
                             [](const LoginSession::InhibitOutcome& outcome) {
                                 if (!outcome.taken)
                                     Log::line("Session", "The sleep is not delayed for us: " + outcome.failure);
                             });
}

} // namespace orvanto
