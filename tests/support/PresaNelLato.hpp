#pragma once

// A socket of the test process made inside one side's network namespace
// (TwoMachines): only the thread that makes it enters the namespace, and the
// socket stays there, so one process can talk over the cable from both ends
// and time both on its own clock.

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanto {

// Runs `work` on a thread inside the network namespace of process `inside`;
// false when the namespace cannot be entered.
inline bool inNetworkOf(pid_t inside, const std::function<void()>& work) {
    bool entered = false;
    std::thread([&] {
        const int ns = ::open(("/proc/" + std::to_string(inside) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0) return;
        entered = ::setns(ns, CLONE_NEWNET) == 0;
        ::close(ns);
        if (entered) work();
    }).join();
    return entered;
}

// A socket in the network namespace of process `inside`, -1 on failure.
inline int socketInNetworkOf(pid_t inside, int domain, int type, int protocol = 0) {
    int fd = -1;
    inNetworkOf(inside, [&] { fd = ::socket(domain, type | SOCK_CLOEXEC, protocol); });
    return fd;
}

} // namespace orvanto
