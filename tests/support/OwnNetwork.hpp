#pragma once

// Tests that need a network of their own (a fixed port such as 5000, extra
// loopback addresses) run themselves again in a new network namespace, where
// only loopback exists and nothing else on the machine can hold their ports.

#include "support/RerunTest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace orvanto {

inline bool insideOwnNetwork() {
    return std::getenv("ORVANTO_OWN_NETWORK") != nullptr;
}

// From outside: runs the current test again inside, or skips with the reason.
inline void runInsideOwnNetwork() {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own needs root";
    if (runChild({"unshare", "-n", "true"}) != 0)
        GTEST_SKIP() << "unshare cannot create a network namespace here";
    rerunCurrentTest({"unshare", "-n", "--"}, {"ORVANTO_OWN_NETWORK=1"});
}

// Inside: loopback starts down in a new namespace.
inline void bringLoopbackUp() {
    ASSERT_EQ(runChild({"ip", "link", "set", "lo", "up"}), 0) << "cannot bring lo up";
}

// For an executable whose every test needs a network of its own, registered
// once in its file with ::testing::AddGlobalTestEnvironment: from outside it
// runs the whole executable again inside, with the same arguments, and
// leaves with its status; inside it brings loopback up.
class OwnNetworkForEveryTest : public ::testing::Environment {
public:
    void SetUp() override {
        if (insideOwnNetwork()) return bringLoopbackUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "a network namespace of its own needs root";
        if (runChild({"unshare", "-n", "true"}) != 0)
            GTEST_SKIP() << "unshare cannot create a network namespace here";
        std::vector<std::string> argv{"unshare", "-n", "--", ownExecutable()};
        std::ifstream cmdline("/proc/self/cmdline");
        std::string argument;
        std::getline(cmdline, argument, '\0');  // the executable, named above
        while (std::getline(cmdline, argument, '\0')) argv.push_back(argument);
        std::fflush(stdout);
        const ChildProcess child = spawnChild(std::move(argv), {"ORVANTO_OWN_NETWORK=1"});
        ::_exit(child.pid < 0 ? 1 : waitForChild(child.pid));
    }
};

} // namespace orvanto
