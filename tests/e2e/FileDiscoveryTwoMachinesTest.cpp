// File-transfer discovery between the two simulated machines, on the real
// Avahi layer, without displays: the file peer program on each side announces
// and browses; each side must reach the other over the Thunderbolt cable and
// never itself, follow the other's changed cable address to a new route, and
// lose the other once its service is withdrawn.

#include "support/SideHelpers.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

TEST(FileDiscoveryTwoMachines, EachSideReachesTheOtherFollowsAChangedAddressAndLosesAWithdrawnService) {
    TwoMachines machines(ORVANTO_SOURCE_DIR, false);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    auto& receiver = machines.receiver();
    auto& sender = machines.sender();
    SideHelpers helpers(machines, {PEER_FILE, "annuncia", "--cerca"});
    auto log = [&](const TwoMachines::Side& s) { return helpers.log(s); };
    auto count = [&](const TwoMachines::Side& s, const std::string& start) {
        return helpers.count(s, start);
    };
    const auto strada = [](const TwoMachines::Side& to, const TwoMachines::Side& from,
                           const std::string& ip) {
        return to.computerName + "|Thunderbolt|" + from.address + "|" + ip;
    };

    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] { return count(receiver, "strada ") > 0 && count(sender, "strada ") > 0; }, 20s))
        << "receiver:\n"
        << log(receiver) << "\nsender:\n"
        << log(sender);
    for (auto [self, other] : {std::pair{&receiver, &sender}, {&sender, &receiver}}) {
        const auto found = lines(log(*self), "trovato ");
        ASSERT_EQ(found.size(), 1u) << log(*self);
        EXPECT_EQ(found[0].rfind(other->computerName + "|" + other->computerName + "|mac|", 0), 0u)
            << found[0];
        EXPECT_EQ(lines(log(*self), "strada "),
                  std::vector<std::string>{strada(*other, *self, other->address)})
            << self->name;
        EXPECT_EQ(lines(log(*self), "annunciato "), std::vector<std::string>{"tb:" + self->address});
    }

    // The receiver's cable end moves to another address (the old one first:
    // dropping a primary address drops its subnet's secondaries): its record
    // follows, the sender, which watches it, hands the receiver on over the
    // new one, and the receiver reaches the sender from there.
    const std::string moved = receiver.address.substr(0, receiver.address.rfind('.')) + ".3";
    ASSERT_EQ(runChild({"ip", "-n", receiver.netns, "addr", "del", receiver.address + "/16", "dev",
                        TwoMachines::cable}),
              0);
    ASSERT_EQ(
        runChild({"ip", "-n", receiver.netns, "addr", "replace", moved + "/16", "dev", TwoMachines::cable}),
        0);
    ASSERT_TRUE(TwoMachines::waitUntil(
        [&] {
            const auto updates = lines(log(receiver), "aggiornato ");
            return !updates.empty() && updates.back() == "tb:" + moved;
        },
        20s))
        << log(receiver);
    const auto lastRoute = [&](const TwoMachines::Side& s, const std::string& route) {
        const auto routes = lines(log(s), "strada ");
        return !routes.empty() && routes.back() == route;
    };
    ASSERT_TRUE(
        TwoMachines::waitUntil([&] { return lastRoute(sender, strada(receiver, sender, moved)); }, 20s))
        << log(receiver) << "\n"
        << log(sender);
    const auto back = sender.computerName + "|Thunderbolt|" + moved + "|" + sender.address;
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return lastRoute(receiver, back); }, 20s)) << log(receiver);
    EXPECT_EQ(count(sender, "perso "), 0u) << "the sender kept the receiver through the move:\n"
                                           << log(sender);

    // The sender's program killed: its daemon withdraws the service.
    const auto lostBefore = count(receiver, "perso ");
    helpers[sender].signal(SIGKILL);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(receiver, "perso ") > lostBefore; }, 20s))
        << log(receiver);
    EXPECT_EQ(lines(log(receiver), "perso ").back(), sender.computerName);
    for (auto* s : {&receiver, &sender}) {
        for (const auto& line : lines(log(*s), "trovato "))
            EXPECT_NE(line.rfind(s->computerName + "|", 0), 0u) << s->name << " found itself";
        EXPECT_EQ(count(*s, "annuncio "), 0u) << log(*s);
    }
}

} // namespace
} // namespace orvanto
