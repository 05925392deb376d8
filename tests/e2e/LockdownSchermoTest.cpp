// Two machines joined by a Thunderbolt cable and by Wi-Fi (a second cable,
// "wlan0" at both ends, read as Wi-Fi on both sides), both under Lockdown:
// A still pairs with B and extends onto it over the cable, and not one
// packet leaves either machine over Wi-Fi.
//
// On a failure every log, both screens and both accessibility trees are kept
// in a folder that is named.

#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/DueOrvantoProva.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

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

    // Each side's /sys/class/net as that side reads it: outlive the machines.
    InterfaceFixture interfacceA_, interfacceB_;
};

TEST_F(LockdownSchermoTest, BothUnderLockdownAExtendsOntoBOverTheCableAndNothingGoesOverWiFi) {
    TwoMachines& m = due_->machines();
    const std::string rete = "10.79." + std::to_string(1 + ::getpid() % 250) + ".";
    const std::string estremo = "orvl" + std::to_string(::getpid() % 100000);
    ASSERT_EQ(runChild({"ip", "link", "add", estremo + "a", "type", "veth", "peer", "name", estremo + "b"}), 0);
    for (auto [capo, lato, indirizzo, interfacce] :
         {std::tuple{estremo + "a", &m.receiver(), rete + "1", &interfacceB_},
          std::tuple{estremo + "b", &m.sender(), rete + "2", &interfacceA_}}) {
        ASSERT_EQ(runChild({"ip", "link", "set", capo, "netns", lato->netns, "name", "wlan0"}), 0);
        // The kernel's own IPv6 chatter would be counted as sent.
        ASSERT_EQ(runChild({"ip", "netns", "exec", lato->netns, "sysctl", "-qw",
                            "net.ipv6.conf.wlan0.disable_ipv6=1"}),
                  0);
        ASSERT_EQ(runChild({"ip", "-n", lato->netns, "addr", "add", indirizzo + "/24", "dev", "wlan0"}), 0);
        ASSERT_EQ(runChild({"ip", "-n", lato->netns, "link", "set", "wlan0", "up"}), 0);
        interfacce->link(InterfaceFixture::software("lo", 772));
        interfacce->link(InterfaceFixture::hardware(TwoMachines::cable, "thunderbolt-net"));
        interfacce->link(InterfaceFixture::wireless("wlan0"));
        auto monta = TwoMachines::enter(*lato);
        std::erase(monta, "-n");
        monta.insert(monta.end(),
                     {"mount", "--bind", (interfacce->root() / "class-net").string(), "/sys/class/net"});
        ASSERT_EQ(runChild(monta), 0);
    }

    due_->startOrvanto(due_->b(), {"ORVANTO_LOCKDOWN=1"});
    due_->startOrvanto(due_->a(), {"ORVANTO_LOCKDOWN=1"});
    ASSERT_TRUE(due_->pairAndExtend());
    ASSERT_TRUE(due_->stop(due_->a()));

    EXPECT_EQ(mandatiSulWiFi(m.sender()), 0l) << "packets A sent over Wi-Fi";
    EXPECT_EQ(mandatiSulWiFi(m.receiver()), 0l) << "packets B sent over Wi-Fi";
}

} // namespace
} // namespace orvanto
