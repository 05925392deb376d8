#pragma once

#include "platform/session/BusConnection.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanto {

class WorkQueue;

// This user's login session and the machine's sleep, as the login manager
// tells them: whether the screen is locked, whether the user is at this
// session, when the machine goes to sleep and wakes, and inhibitors that
// keep the session from idling or the machine from sleeping.
//
// Nothing here waits for the login manager: answers are what it last told,
// and requests are answered on the caller's queue. Safe from any thread.
class LoginSession {
public:
    // What is known of the session; none where nothing is known (no bus, no
    // login manager, no session found, or not read yet).
    struct State {
        // The screen locker holds the session locked.
        std::optional<bool> locked;
        // The session is the one in front on its seat: the user is at it.
        std::optional<bool> active;
        // The desktop calls the session idle (its idle time-out passed): a
        // screen locker may start on it.
        std::optional<bool> idle = std::nullopt;
        friend bool operator==(const State&, const State&) = default;
    };

    struct Events {
        // The state changed to `state`.
        std::function<void(const State& state)> changed;
        // The machine is about to sleep, and has woken up again.
        std::function<void()> willSleep;
        std::function<void()> didWake;
        // The login manager asks the session to lock its screen now
        // (loginctl lock-session): the locker is about to take its grab.
        std::function<void()> lockRequested;
    };

    // Destroying it stops the events; none runs after that.
    class Observation {
    public:
        virtual ~Observation() = default;
    };

    // What an inhibitor holds off: the session going idle (screen blanking
    // and the idle action), or the machine's sleep; `sleepDelay` only holds
    // the sleep back for a moment (at most the login manager's delay limit)
    // so that work can be done before it, see SleepDelay.
    enum class Inhibit { idle, sleep, sleepDelay };

    // Held while it lives: destroying it releases the inhibitor, or drops
    // the request when the answer has not come yet.
    class Inhibitor {
    public:
        virtual ~Inhibitor() = default;
    };

    struct InhibitOutcome {
        bool taken = false;
        // Why it was not taken.
        std::string failure;
    };

    virtual ~LoginSession() = default;

    virtual State state() = 0;
    // Events run on `queue`, which outlives the observation. Observe first,
    // then read state(), to miss no change.
    virtual std::unique_ptr<Observation> observe(WorkQueue& queue, Events events) = 0;
    // `why` is shown to the user beside the inhibitor (systemd-inhibit
    // --list, the desktop's sleep and log-out dialogs). `outcome` runs once
    // on `queue`, unless the inhibitor is destroyed first; `queue` outlives
    // the inhibitor.
    virtual std::unique_ptr<Inhibitor> inhibit(Inhibit what, std::string why, WorkQueue& queue,
                                               std::function<void(const InhibitOutcome&)> outcome) = 0;

    // systemd-logind on `bus`. The session is the one `sessionId` names,
    // else the session of this process, else the user's display session.
    static std::shared_ptr<LoginSession> logind(std::shared_ptr<BusConnection> bus, std::string sessionId);
    // logind on the system bus for XDG_SESSION_ID, made on first use.
    static std::shared_ptr<LoginSession> system();
};

} // namespace orvanto
