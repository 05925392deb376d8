#pragma once

// Tests of the real avahi-daemon run themselves again inside
// scripts/avahi-sandbox: a network and mount namespace of their own with a
// private system bus and daemon. The test executable defines
// ORVANTO_SOURCE_DIR, where the script lives.

#include "support/ChildProcess.hpp"
#include "support/RerunTest.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>

namespace orvanto {

inline bool insideAvahiSandbox() {
    return std::getenv("ORVANTO_AVAHI_SANDBOX") != nullptr;
}

// Runs the current test again inside the sandbox and takes over its outcome:
// the sandbox's status 77 is a skip.
inline void runInsideAvahiSandbox() {
    rerunCurrentTest({ORVANTO_SOURCE_DIR "/scripts/avahi-sandbox"});
}

// Inside the sandbox: its daemon started again, so that it reads the
// interfaces and addresses anew. The new daemon is a child of this test
// process, stopped when the object goes and killed with the test (see
// spawnProcess), never one that detaches and outlives it.
class RestartedAvahiDaemon {
public:
    // With `stopFirst` false, a daemon that stopAvahiDaemon() stopped before
    // is started again.
    explicit RestartedAvahiDaemon(bool stopFirst = true) {
        using namespace std::chrono_literals;
        if (stopFirst && !(failure_ = stop()).empty()) return;
        daemon_ = spawnProcess({"avahi-daemon", "-f", std::getenv("ORVANTO_AVAHI_SANDBOX"), "--no-drop-root",
                                "--no-chroot", "--no-rlimits", "-s"},
                               currentEnvironment());
        if (daemon_ < 0) {
            failure_ = "avahi-daemon cannot be started";
            return;
        }
        std::string ignored;
        answering_ = within(10s, [&] {
            if (::waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
                daemon_ = -1;
                return true;
            }
            return runChild({"dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                             "org.freedesktop.DBus.Peer.Ping"},
                            &ignored) == 0;
        }) && daemon_ > 0;
        if (!answering_) failure_ = "the new avahi-daemon did not answer on the bus";
    }
    ~RestartedAvahiDaemon() {
        if (daemon_ <= 0) return;
        ::kill(daemon_, SIGTERM);
        waitForChild(daemon_);
    }
    RestartedAvahiDaemon(const RestartedAvahiDaemon&) = delete;
    RestartedAvahiDaemon& operator=(const RestartedAvahiDaemon&) = delete;

    bool running() const { return answering_; }
    const std::string& failure() const { return failure_; }

    // Inside the sandbox: its daemon stopped and gone from the bus; the
    // reason when that failed, else empty.
    static std::string stop() {
        using namespace std::chrono_literals;
        if (runChild({"avahi-daemon", "-k"}) != 0) return "avahi-daemon -k found no daemon";
        if (!within(5s, [] { return runChild({"avahi-daemon", "-c"}) != 0; }))
            return "the sandbox's daemon did not stop";
        return {};
    }

private:
    static bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    pid_t daemon_ = -1;
    bool answering_ = false;
    std::string failure_;
};

} // namespace orvanto
