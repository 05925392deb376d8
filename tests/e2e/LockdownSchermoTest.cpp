// Two machines joined by a Thunderbolt cable and by Wi-Fi (a second cable,
// "wlan0" at both ends, read as Wi-Fi on both sides), both under Lockdown:
// A still pairs with B and extends onto it over the cable, and not one
// packet leaves either machine over Wi-Fi.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named.

#include "support/DueOrvantoProva.hpp"
#include "support/WiFiAccanto.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <optional>

namespace orvanto {
namespace {

class LockdownSchermoTest : public DueOrvantoProva {
  protected:
    // The packets `side` sent over its wlan0, none when they cannot be read.
    static std::optional<long> mandatiSulWiFi(const TwoMachines::Side& side) {
        std::string letti;
        if (runChild({"ip", "netns", "exec", side.netns, "cat", "/sys/class/net/wlan0/statistics/tx_packets"},
                     &letti) != 0)
            return std::nullopt;
        return std::stol(letti);
    }

    // Outlives the machines.
    std::unique_ptr<WiFiAccanto> wifi_;
};

TEST_F(LockdownSchermoTest, BothUnderLockdownAExtendsOntoBOverTheCableAndNothingGoesOverWiFi) {
    TwoMachines& m = due_->machines();
    wifi_ = std::make_unique<WiFiAccanto>(m);
    ASSERT_EQ(wifi_->failure(), "");

    due_->startOrvanto(due_->b(), {"ORVANTO_LOCKDOWN=1"});
    due_->startOrvanto(due_->a(), {"ORVANTO_LOCKDOWN=1"});
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(due_->a()));

    EXPECT_EQ(mandatiSulWiFi(m.sender()), 0l) << "packets A sent over Wi-Fi";
    EXPECT_EQ(mandatiSulWiFi(m.receiver()), 0l) << "packets B sent over Wi-Fi";
}

} // namespace
} // namespace orvanto
