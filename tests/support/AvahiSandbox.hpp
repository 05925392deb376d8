#pragma once

// Tests of the real avahi-daemon run themselves again inside
// scripts/avahi-sandbox: a network and mount namespace of their own with a
// private system bus and daemon. The test executable defines
// ORVANTO_SOURCE_DIR, where the script lives.

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace orvanto {

inline bool insideAvahiSandbox() {
    return std::getenv("ORVANTO_AVAHI_SANDBOX") != nullptr;
}

// Runs the current test again inside the sandbox and takes over its outcome:
// the sandbox's status 77 is a skip.
inline void runInsideAvahiSandbox() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const ChildProcess spawned =
        spawnChild({ORVANTO_SOURCE_DIR "/scripts/avahi-sandbox", ownExecutable(), filter}, {}, false, true);
    ASSERT_GE(spawned.pid, 0) << "cannot start scripts/avahi-sandbox";
    const std::string output = readToEnd(spawned.output);
    const int status = waitForChild(spawned.pid);
    if (status == 77)
        GTEST_SKIP() << output;
    EXPECT_EQ(status, 0) << output;
}

} // namespace orvanto
