#pragma once

// Network namespaces that a test makes with iproute2 and removes after it.

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace orvanto {

// Runs `ip` with an argument vector; its exit status, or -1 when it cannot start.
inline int ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runChild(std::move(argv));
}

// Runs `work` on a thread that has joined the named namespace: sockets made
// there belong to it.
inline void inNetworkNamespace(const std::string& name, const std::function<void()>& work) {
    std::thread thread([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name;
        ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0) << name;
        ::close(fd);
        work();
    });
    thread.join();
}

// Two namespaces, a caller's and a listener's, joined by two veth cables:
// the first carries 10.<net>.1.1 (caller) and 10.<net>.1.2 (listener), the
// second, which the listener's fixture calls Wi-Fi, 10.<net>.2.1 and
// 10.<net>.2.2. In the caller's namespace the listener's cable address is
// routed over the Wi-Fi cable, and Linux takes such a packet on the
// listener's Wi-Fi interface. Everything goes when the value does.
class TwoCables {
public:
    explicit TwoCables(int net) {
        if (::geteuid() != 0) {
            skipReason = "network namespaces need root";
            return;
        }
        if (ip({"-V"}) != 0) {
            skipReason = "the ip tool (iproute2) is not installed";
            return;
        }
        const std::string id = std::to_string(::getpid()), prefix = "10." + std::to_string(net);
        caller = "orvanto-" + id + "-" + std::to_string(net) + "a";
        listener = "orvanto-" + id + "-" + std::to_string(net) + "b";
        cableCaller = "ocA" + id, cableListener = "ocB" + id, wifiCaller = "owA" + id, wifiListener = "owB" + id;
        cableAddress = prefix + ".1.2";
        wifiAddress = prefix + ".2.2";
        if (ip({"netns", "add", caller}) != 0 || ip({"netns", "add", listener}) != 0) {
            skipReason = "cannot create network namespaces here";
            return;
        }
        const std::vector<std::vector<std::string>> steps = {
            {"link", "add", cableCaller, "type", "veth", "peer", "name", cableListener},
            {"link", "add", wifiCaller, "type", "veth", "peer", "name", wifiListener},
            {"link", "set", cableCaller, "netns", caller},
            {"link", "set", wifiCaller, "netns", caller},
            {"link", "set", cableListener, "netns", listener},
            {"link", "set", wifiListener, "netns", listener},
            {"-n", caller, "addr", "add", prefix + ".1.1/24", "dev", cableCaller},
            {"-n", listener, "addr", "add", cableAddress + "/24", "dev", cableListener},
            {"-n", caller, "addr", "add", prefix + ".2.1/24", "dev", wifiCaller},
            {"-n", listener, "addr", "add", wifiAddress + "/24", "dev", wifiListener},
            {"-n", caller, "link", "set", "lo", "up"},
            {"-n", listener, "link", "set", "lo", "up"},
            {"-n", caller, "link", "set", cableCaller, "up"},
            {"-n", caller, "link", "set", wifiCaller, "up"},
            {"-n", listener, "link", "set", cableListener, "up"},
            {"-n", listener, "link", "set", wifiListener, "up"},
            {"-n", caller, "route", "add", cableAddress + "/32", "dev", wifiCaller},
        };
        for (const auto& step : steps)
            if (ip(step) != 0) {
                skipReason = "cannot set up the veth cables (ip " + step[0] + " " + step[1] + " ...)";
                return;
            }
    }
    ~TwoCables() {
        if (!caller.empty()) {
            ip({"netns", "del", caller});
            ip({"netns", "del", listener});
        }
    }
    TwoCables(const TwoCables&) = delete;
    TwoCables& operator=(const TwoCables&) = delete;

    // Empty when everything is in place.
    std::string skipReason;
    std::string caller, listener;
    std::string cableCaller, cableListener, wifiCaller, wifiListener;
    std::string cableAddress, wifiAddress; // the listener's
};

} // namespace orvanto
