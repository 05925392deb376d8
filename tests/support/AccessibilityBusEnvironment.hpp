#pragma once

// For tests only: one private accessibility bus for a test process, up
// before its Qt application starts (the bridge joins the bus it finds
// then), and ended by Google Test after the last test.

#include "support/AccessibilityBus.hpp"

#include <gtest/gtest.h>
#include <memory>

namespace orvanto {

class AccessibilityBusEnvironment final : public ::testing::Environment {
  public:
    static AccessibilityBusEnvironment& shared() {
        static AccessibilityBusEnvironment* made = static_cast<AccessibilityBusEnvironment*>(
            ::testing::AddGlobalTestEnvironment(new AccessibilityBusEnvironment));
        return *made;
    }
    void TearDown() override { bus.reset(); }

    std::unique_ptr<AccessibilityBus> bus = std::make_unique<AccessibilityBus>();

  private:
    AccessibilityBusEnvironment() {
        if (bus->running()) bus->joinAtStart();
    }
};

} // namespace orvanto
