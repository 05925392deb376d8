#pragma once

#include "platform/session/LoginSession.hpp"

#include <memory>
#include <string>

namespace orvanto {

class WorkQueue;

// Holds the machine's sleep back while `willSleep` runs: a delay inhibitor
// taken at once and again after each wake, let go as soon as `willSleep`
// returns, so work that must be done before the sleep (telling a peer) is
// not cut off, and the sleep waits no longer than that work. Used on
// `queue`'s thread, where the events run; `queue` and `session` outlive it.
class SleepDelay {
public:
    SleepDelay(LoginSession& session, WorkQueue& queue, std::string why, LoginSession::Events events);
    ~SleepDelay();
    SleepDelay(const SleepDelay&) = delete;
    SleepDelay& operator=(const SleepDelay&) = delete;

private:
    void take();

    LoginSession& session_;
    WorkQueue& queue_;
    const std::string why_;
    const LoginSession::Events events_;
    std::unique_ptr<LoginSession::Inhibitor> held_;
    std::unique_ptr<LoginSession::Observation> observation_;
};

} // namespace orvanto
