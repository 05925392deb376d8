#pragma once

// For tests only: Wi-Fi beside the cable between the two simulated machines:
// a second veth pair, "wlan0" at both ends, on 10.79.<n>.1 (the receiver)
// and .2 (the sender), read as Wi-Fi on both sides. Each side's
// /sys/class/net is an InterfaceFixture (loopback, the Thunderbolt cable,
// wlan0) bound over its own; it outlives the machines. When something cannot
// be made, failure() says what.

#include "platform/interfaces/InterfaceFixture.hpp"
#include "support/TwoMachines.hpp"

#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace orvanto {

class WiFiAccanto {
  public:
    explicit WiFiAccanto(TwoMachines& machines) {
        const std::string rete = "10.79." + std::to_string(1 + ::getpid() % 250) + ".";
        receiver_ = rete + "1";
        sender_ = rete + "2";
        const std::string estremo = "orvl" + std::to_string(::getpid() % 100000);
        if (runChild({"ip", "link", "add", estremo + "a", "type", "veth", "peer", "name", estremo + "b"}) != 0) {
            failure_ = "no veth pair for Wi-Fi";
            return;
        }
        for (auto [capo, lato, indirizzo, interfacce] :
             {std::tuple{estremo + "a", &machines.receiver(), receiver_, &interfacceB_},
              std::tuple{estremo + "b", &machines.sender(), sender_, &interfacceA_}}) {
            const bool fatto =
                runChild({"ip", "link", "set", capo, "netns", lato->netns, "name", "wlan0"}) == 0 &&
                // The kernel's own IPv6 chatter would be counted as sent.
                runChild({"ip", "netns", "exec", lato->netns, "sysctl", "-qw", "net.ipv6.conf.wlan0.disable_ipv6=1"}) ==
                    0 &&
                runChild({"ip", "-n", lato->netns, "addr", "add", indirizzo + "/24", "dev", "wlan0"}) == 0 &&
                runChild({"ip", "-n", lato->netns, "link", "set", "wlan0", "up"}) == 0;
            if (!fatto) {
                failure_ = "wlan0 in " + lato->netns + " could not be set up";
                return;
            }
            interfacce->link(InterfaceFixture::software("lo", 772));
            interfacce->link(InterfaceFixture::hardware(TwoMachines::cable, "thunderbolt-net"));
            interfacce->link(InterfaceFixture::wireless("wlan0"));
            auto monta = TwoMachines::enter(*lato);
            std::erase(monta, "-n");
            monta.insert(monta.end(),
                         {"mount", "--bind", (interfacce->root() / "class-net").string(), "/sys/class/net"});
            if (runChild(monta) != 0) {
                failure_ = "the interfaces of " + lato->netns + " could not be bound";
                return;
            }
        }
    }
    WiFiAccanto(const WiFiAccanto&) = delete;
    WiFiAccanto& operator=(const WiFiAccanto&) = delete;

    const std::string& failure() const { return failure_; }
    // Each side's address on its wlan0.
    const std::string& receiver() const { return receiver_; }
    const std::string& sender() const { return sender_; }

  private:
    InterfaceFixture interfacceA_, interfacceB_;
    std::string receiver_, sender_, failure_;
};

} // namespace orvanto
