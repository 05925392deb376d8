#pragma once

// Runs the current test again in another setting (a sandbox, a namespace of
// its own): the same executable, filtered to this test, behind a command
// prefix and with extra environment, and takes over its outcome. Status 77
// from the prefix means it could not make the setting: a skip.

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanto {

inline void rerunCurrentTest(std::vector<std::string> prefix, std::vector<std::string> environment = {}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix.push_back(ownExecutable());
    prefix.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
    const ChildProcess spawned = spawnChild(std::move(prefix), std::move(environment), false, true);
    ASSERT_GE(spawned.pid, 0) << "cannot start the test again";
    const std::string output = readToEnd(spawned.output);
    const int status = waitForChild(spawned.pid);
    if (status == 77)
        GTEST_SKIP() << output;
    EXPECT_EQ(status, 0) << output;
}

} // namespace orvanto
