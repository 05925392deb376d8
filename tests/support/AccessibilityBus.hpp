#pragma once

// For tests only: a private session bus, on a path socket in a folder of its
// own, with the accessibility bus launched on it, for the test process's own
// Qt application. `joinAtStart` points this process at it and turns Qt's
// bridge on from its start; call it before the application is made, since
// the bridge reads both once. Both buses end with the object, and with the
// test process however it ends.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace orvanto {

// at-spi2-core's launcher of the accessibility bus; empty when not installed.
inline std::string accessibilityBusLauncher() {
    for (const char* path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

class AccessibilityBus {
  public:
    AccessibilityBus() {
        const std::string launcher = accessibilityBusLauncher();
        if (launcher.empty()) {
            failure_ = "at-spi-bus-launcher is not installed (at-spi2-core, scripts/deps)";
            return;
        }
        const auto socket = folder_.path() / "bus";
        sessionBus_ = "unix:path=" + socket.string();
        session_ = spawnChild({"setpriv", "--pdeathsig", "TERM", "--", "dbus-daemon", "--session", "--nofork",
                               "--nopidfile", "--address=" + sessionBus_});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session_.pid > 0 && !std::filesystem::exists(socket) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::exists(socket)) {
            failure_ = "the session bus did not start within 10 s";
            return;
        }
        // Asked to end, the launcher stops the accessibility bus it started;
        // killed, it would leave that bus behind.
        // Its socket goes in the run folder, else in ~/.cache/at-spi, one
        // path for every test of the machine: each would take it from the last.
        launcher_ = spawnChild(
            {"setpriv", "--pdeathsig", "TERM", "--", launcher, "--launch-immediately"},
            {"DBUS_SESSION_BUS_ADDRESS=" + sessionBus_, "XDG_RUNTIME_DIR=" + folder_.path().string()});
        if (launcher_.pid < 0) failure_ = "at-spi-bus-launcher cannot be started";
    }
    ~AccessibilityBus() {
        for (const pid_t pid : {launcher_.pid, session_.pid})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                waitForChild(pid);
            }
    }
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& sessionBus() const { return sessionBus_; }

    void joinAtStart() const {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_.c_str(), 1);
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        ::unsetenv("AT_SPI_BUS_ADDRESS");
    }

  private:
    TemporaryFolder folder_;
    std::string sessionBus_;
    ChildProcess session_;
    ChildProcess launcher_;
    std::string failure_;
};

} // namespace orvanto
