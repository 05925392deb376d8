#pragma once

// Tests that need a network of their own (a fixed port such as 5000, extra
// loopback addresses) run themselves again in a new network namespace, where
// only loopback exists and nothing else on the machine can hold their ports.

#include "support/RerunTest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace orvanto
