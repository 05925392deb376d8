// Control discovery between the two simulated machines, on the real Avahi
// layer, without displays: a driver per side (orvanto-scoperta-controllo)
// announces and browses; each side must find the other over the Thunderbolt
// cable and never itself, follow a new address in the other's record, and
// lose the other once its service is withdrawn.

#include "support/SideHelpers.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(ControlDiscoveryTwoMachines, EachSideFindsTheOtherFollowsANewAddressAndLosesAWithdrawnService) {
    TwoMachines machines(ORVANTO_SOURCE_DIR, false);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    auto& receiver = machines.receiver();
    auto& sender = machines.sender();
    SideHelpers helpers(machines, {SCOPERTA_CONTROLLO});
    auto log = [&](const TwoMachines::Side& s) { return helpers.log(s); };
    auto count = [&](const TwoMachines::Side& s, const std::string& start) { return helpers.count(s, start); };

    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(receiver, "trovato ") > 0 && count(sender, "trovato ") > 0; }, 20s))
        << "receiver:\n" << log(receiver) << "\nsender:\n" << log(sender);
    for (auto [self, other] : {std::pair{&receiver, &sender}, {&sender, &receiver}}) {
        const auto found = lines(log(*self), "trovato ");
        ASSERT_EQ(found.size(), 1u) << log(*self);
        EXPECT_EQ(found[0], other->computerName + "|" + other->computerName + "|tb:" + other->address +
                                "|Thunderbolt|" + self->address + "|" + other->address)
            << self->name;
        EXPECT_EQ(lines(log(*self), "annunciato "), std::vector<std::string>{"tb:" + self->address});
    }

    // A second address on the receiver's cable end: its record is refreshed
    // and the sender, which watches it, hands the receiver on anew.
    const std::string second = receiver.address.substr(0, receiver.address.rfind('.')) + ".3";
    ASSERT_EQ(runChild({"ip", "-n", receiver.netns, "addr", "add", second + "/16", "dev", TwoMachines::cable}), 0);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(receiver, "aggiornato ") > 0; }, 10s)) << log(receiver);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(sender, "trovato ") > 1; }, 20s))
        << log(receiver) << "\n" << log(sender);
    const auto anew = lines(log(sender), "trovato ")[1];
    EXPECT_NE(anew.find("tb:" + receiver.address), std::string::npos) << anew;
    EXPECT_NE(anew.find("tb:" + second), std::string::npos) << anew;

    // The receiver's driver killed: its daemon withdraws the service.
    helpers[receiver].signal(SIGKILL);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(sender, "perso ") > 0; }, 15s)) << log(sender);
    EXPECT_EQ(lines(log(sender), "perso "), std::vector<std::string>{receiver.computerName});
    for (auto* s : {&receiver, &sender}) {
        for (const auto& line : lines(log(*s), "trovato "))
            EXPECT_NE(line.rfind(s->computerName + "|", 0), 0u) << s->name << " found itself";
        EXPECT_EQ(count(*s, "annuncio "), 0u) << log(*s);
    }
}

} // namespace
} // namespace orvanto
