#pragma once

// For tests only: a private D-Bus bus (dbus-daemon) in a temporary folder,
// configured like a system bus with a policy that allows everything, and
// stopped when the object goes. When it cannot start, running() is false
// and failure() says why, for the test to skip with.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace orvanto {

class TestBus {
public:
    TestBus() {
        const auto config = folder_.path() / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>system</type>\n"
               "  <listen>unix:path="
            << (folder_.path() / "bus").string()
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow user=\"*\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    <allow send_type=\"method_call\"/>\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow receive_sender=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        // The daemon prints its address once it listens; its output stays
        // open until it ends, so that a late warning never meets a closed pipe.
        daemon_ =
            spawnChild({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address"}, {},
                       false, true);
        if (daemon_.pid < 0) {
            failure_ = "dbus-daemon is not installed or cannot start";
            return;
        }
        address_ = readAddress(std::chrono::seconds(10));
        if (address_.empty()) failure_ = "dbus-daemon did not start listening: " + said_;
    }

    ~TestBus() {
        if (daemon_.pid > 0) {
            ::kill(daemon_.pid, SIGTERM);
            waitForChild(daemon_.pid);
        }
        if (daemon_.output >= 0) ::close(daemon_.output);
    }

    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    bool running() const { return !address_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }

    // Points the system bus of this process at this bus; before any thread
    // of the test starts, since sd-bus reads the environment.
    void useAsSystemBus() const { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1); }
    void useAsSessionBus() const { ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1); }

private:
    // The first line that is an address; other lines are kept in said_.
    std::string readAddress(std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd ready{daemon_.output, POLLIN, 0};
            const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return {};
            char c = 0;
            const ssize_t n = ::read(daemon_.output, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            if (c != '\n') {
                line.push_back(c);
                continue;
            }
            if (line.rfind("unix:", 0) == 0) return line;
            said_ += line + "\n";
            line.clear();
        }
    }

    TemporaryFolder folder_;
    ChildProcess daemon_;
    std::string address_;
    std::string said_;
    std::string failure_;
};

} // namespace orvanto
