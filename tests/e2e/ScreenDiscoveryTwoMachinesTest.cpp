// Screen discovery between the two simulated machines: each side announces
// its screen service on the real Avahi layer with a plain TCP listener at the
// announced port, and finds the other over the Thunderbolt cable only once a
// route check reached that listener.
//
// The test runs itself again on each side (ORVANTO_E2E_PART=side), since a
// process sees a side's interfaces and daemon only from inside it. A side
// prints what it sees as lines: "own CODE", "found SERVICE|NAME|DEV|CODE|
// CANDIDATES|KIND|SOURCE|ADDRESS", "seen SERVICE|CANDIDATES" when a seen
// screen's candidates change, "lost SERVICE" and "updated CANDIDATES".

#include "foundation/network/CodiceSchermo.hpp"
#include "foundation/network/Percorsi.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "screen/ScopertaSchermo.hpp"
#include "support/ListenAndClose.hpp"
#include "support/SideHelpers.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

void say(const std::string& line) { std::cout << line << std::endl; }

std::string text(const std::vector<Candidato>& candidates) { return Percorsi::testoCandidati(candidates); }

// One side: announces, browses and reports until it is killed.
void side() {
    MainQueue& main = MainQueue::shared();
    AvahiDirectory directory(main);
    auto discovery = ScopertaSchermo::crea(directory, main);
    discovery->suTrovato = [](const DispositivoSchermo& d) {
        say("found " + d.servizio + "|" + d.nome + "|" + d.dispositivo + "|" + d.codice.value_or("-") + "|" +
            text(d.candidati) + "|" + std::string(d.percorso->tipo.rawValue()) + "|" + d.percorso->sorgente + "|" +
            d.percorso->ip);
    };
    discovery->suPerso = [](const std::string& servizio) { say("lost " + servizio); };
    const auto port = listenAndClose();
    ASSERT_NE(port, 0) << "no listener";
    say("own " + CodiceSchermo::corrente());
    ASSERT_TRUE(discovery->annuncia(port)) << "no own address to announce";
    discovery->cerca();

    // What the engine does on a change of the network, once a second here,
    // and its refresh, every 5 s here rather than 30.
    std::map<std::string, std::string> seen;
    int tick = 0;
    std::function<void()> look = [&] {
        if (++tick % 5 == 0)
            discovery->verificaTutti();
        if (discovery->annuncioCambiato()) {
            discovery->aggiornaTXT();
            say("updated " + discovery->firmaPubblicata());
        }
        for (const auto& d : discovery->dispositivi())
            if (auto& before = seen[d.servizio]; before != text(d.candidati)) {
                if (!before.empty()) say("seen " + d.servizio + "|" + text(d.candidati));
                before = text(d.candidati);
            }
        main.asyncAfter(1s, look);
    };
    look();
    main.runUntil([] { return false; }, 300s);
}

std::string filter() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
}

TEST(ScreenDiscoveryTwoMachines, EachSideFindsTheOtherFollowsItsChangesAndItsDeparture) {
    if (TwoMachines::part() == "side") return side();
    TwoMachines machines(ORVANTO_SOURCE_DIR, false);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    auto& receiver = machines.receiver();
    auto& sender = machines.sender();
    SideHelpers helpers(machines, {ownExecutable(), filter()}, {"ORVANTO_E2E_PART=side"});
    auto log = [&](const TwoMachines::Side& s) { return helpers.log(s); };
    auto count = [&](const TwoMachines::Side& s, const std::string& start) { return helpers.count(s, start); };

    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(receiver, "found ") > 0 && count(sender, "found ") > 0; }, 15s))
        << "receiver:\n" << log(receiver) << "\nsender:\n" << log(sender);
    for (auto [self, other] : {std::pair{&receiver, &sender}, {&sender, &receiver}}) {
        const auto otherCode = lines(log(*other), "own ");
        ASSERT_EQ(otherCode.size(), 1u) << log(*other);
        const auto found = lines(log(*self), "found ");
        ASSERT_EQ(found.size(), 1u) << log(*self);
        EXPECT_EQ(found[0], other->computerName + "|" + other->computerName + "|mac|" + otherCode[0] + "|tb:" +
                                other->address + "|Thunderbolt|" + self->address + "|" + other->address)
            << self->name;
    }

    // A second address on the receiver's cable end reaches the sender through
    // the resolver it keeps: both candidates seen, the route unchanged.
    const std::string second = receiver.address.substr(0, receiver.address.rfind('.')) + ".3";
    ASSERT_EQ(runChild({"ip", "-n", receiver.netns, "addr", "add", second + "/16", "dev", TwoMachines::cable}), 0);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(sender, "seen ") > 0; }, 15s)) << log(receiver) << "\n" << log(sender);
    const auto seen = lines(log(sender), "seen ")[0];
    EXPECT_NE(seen.find("tb:" + receiver.address), std::string::npos) << seen;
    EXPECT_NE(seen.find("tb:" + second), std::string::npos) << seen;
    EXPECT_EQ(count(sender, "found "), 1u) << log(sender);

    // The cable end down: withdrawn once; up again: found again.
    ASSERT_EQ(runChild({"ip", "-n", receiver.netns, "link", "set", TwoMachines::cable, "down"}), 0);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(sender, "lost ") > 0; }, 30s)) << log(sender);
    ASSERT_EQ(runChild({"ip", "-n", receiver.netns, "link", "set", TwoMachines::cable, "up"}), 0);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(sender, "found ") == 2; }, 30s)) << log(sender);
    EXPECT_EQ(lines(log(sender), "lost "), std::vector<std::string>{receiver.computerName});

    // The receiver's helper killed: its daemon withdraws the service.
    helpers[receiver].signal(SIGKILL);
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return count(sender, "lost ") == 2; }, 10s)) << log(sender);
    EXPECT_EQ(count(sender, "lost "), 2u);
    for (auto* s : {&receiver, &sender})
        for (const auto& line : lines(log(*s), "found "))
            EXPECT_NE(line.rfind(s->computerName + "|", 0), 0u) << s->name << " found itself";
}

} // namespace
} // namespace orvanto
