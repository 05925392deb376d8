#pragma once

#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ProcessExit.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace orvanto {

// For test programs whose work runs on the global queue and reports to the
// main queue: before the process ends, every such item has finished and the
// main queue (owned by the thread that runs the tests) has run what they
// handed it, as the application's way out does, so nothing still touches
// what the process tears down.
class QuietEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        ProcessExit::settle(MainQueue::shared(), std::chrono::seconds(30));
        EXPECT_EQ(GlobalQueue::running(), 0u);
    }
};

} // namespace orvanto
