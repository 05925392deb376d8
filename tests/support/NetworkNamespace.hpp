#pragma once

// Network namespaces that a test makes with iproute2 and removes after it.

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <functional>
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

} // namespace orvanto
