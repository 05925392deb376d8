#pragma once

// For tests only: the test process's own AccessibilityBus as a Google Test
// environment, joined (joinAtStart) as it is made, so that it is up before
// the application starts; ended after the last test. The test file registers
// it itself, with AddGlobalTestEnvironment at its first use: so the build
// sees that the file sets its process up, and gives it an executable of its own.

#include "support/AccessibilityBus.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace orvanto {

class AccessibilityBusEnvironment final : public ::testing::Environment {
  public:
    AccessibilityBusEnvironment() {
        if (bus_->running()) bus_->joinAtStart();
    }
    void TearDown() override { bus_.reset(); }

    const AccessibilityBus& bus() const { return *bus_; }

  private:
    std::unique_ptr<AccessibilityBus> bus_ = std::make_unique<AccessibilityBus>();
};

} // namespace orvanto
