// The two simulated machines of the end-to-end tests: a service announced on
// one side is found and resolved on the other over the Thunderbolt cable, at
// the announcing side's self-assigned address; each side's interface layer
// reads its cable end as Thunderbolt; each side reaches its own X server.
//
// The test runs itself again on each side (ORVANTO_E2E_PART names the half),
// since a process sees a side's interfaces and daemon only from inside it.

#include "foundation/network/InterfacceCavo.hpp"
#include "foundation/network/NetworkInterfaceDetector.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "support/TwoMachines.hpp"

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr const char* serviceType = "_orvanto-e2e._udp";

// Inside a side: its cable end as the interface layer sees it.
void expectCableReadAsThunderbolt(const std::string& ownAddress) {
    EXPECT_EQ(InterfaceInfo::system().kind(TwoMachines::cable), InterfaceInfo::Kind::thunderbolt);
    const auto all = NetworkInterfaceDetector::interfaces();
    const auto cable = std::find_if(all.begin(), all.end(), [](const auto& i) { return i.bsdName == TwoMachines::cable; });
    ASSERT_NE(cable, all.end()) << "the side's /sys/class/net does not show its cable end";
    EXPECT_EQ(cable->kind, NetworkInterfaceKind::thunderbolt);
    EXPECT_TRUE(cable->isActive);
    EXPECT_EQ(cable->ipv4, ownAddress);
    // Nothing of the machine's own network is seen from inside.
    EXPECT_EQ(all.size(), 1u) << "more interfaces than the cable end";
    const auto wire = InterfacceCavo::primaCablata();
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->bsd, TwoMachines::cable);
}

// The announcing half: publishes, says so on its output, and keeps the
// announcement until it is killed.
void publishAndHold() {
    expectCableReadAsThunderbolt(std::getenv("ORVANTO_E2E_OWN"));
    MainQueue& main = MainQueue::shared();
    AvahiDirectory directory(main);
    bool published = false;
    auto publication = directory.publish(serviceType, "Orvanto-E2E", 5000, TxtRecord{},
                                         {.published = [&](const std::string&) { published = true; },
                                          .failed = [](const auto& f) { ADD_FAILURE() << f.message; }});
    ASSERT_TRUE(main.runUntil([&] { return published; }, 20s)) << "the daemon did not register the service";
    std::cout << "published" << std::endl;
    main.runUntil([] { return false; }, 120s);
}

// The finding half: browses and resolves the announcement of the other side.
void findAndResolve() {
    expectCableReadAsThunderbolt(std::getenv("ORVANTO_E2E_OWN"));
    const std::string other = std::getenv("ORVANTO_E2E_OTHER");
    MainQueue& main = MainQueue::shared();
    AvahiDirectory directory(main);
    std::optional<ServiceDirectory::FoundService> found;
    auto browsing = directory.browse(serviceType, {.found = [&](const auto& s) { found = s; }, .removed = {},
                                                   .failed = [](const auto& f) { ADD_FAILURE() << f.message; },
                                                   .offline = {}});
    ASSERT_TRUE(main.runUntil([&] { return found.has_value(); }, 20s)) << "the announcement was not found";
    EXPECT_EQ(found->name, "Orvanto-E2E");
    std::optional<ServiceDirectory::ResolvedService> resolved;
    auto resolving = directory.resolve(*found, 20s, {.resolved = [&](const auto& r) { resolved = r; }, .txtUpdated = {},
                                                     .failed = [](const auto& f) { ADD_FAILURE() << f.message; }});
    ASSERT_TRUE(main.runUntil([&] { return resolved.has_value(); }, 25s)) << "the announcement did not resolve";
    EXPECT_EQ(resolved->addresses, std::vector<std::string>{other});
    EXPECT_EQ(resolved->port, 5000);
    EXPECT_EQ(resolved->host, std::string(std::getenv("ORVANTO_E2E_OTHER_HOST")) + ".local") << "each daemon keeps its own host name";
    EXPECT_EQ(NetworkInterfaceDetector::kindForAddress(other), NetworkInterfaceKind::thunderbolt);
}

// Inside a side: its X server answers through the socket file, and shows
// what the fixture promises of it.
void checkOwnDisplay(bool dummy) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c)) << "cannot reach " << std::getenv("DISPLAY") << " from inside the side";
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    EXPECT_EQ(screen->width_in_pixels, 1920);
    EXPECT_EQ(screen->height_in_pixels, 1080);
    EXPECT_EQ(screen->root_depth, 24);
    if (dummy) {
        auto* resources = xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr);
        ASSERT_TRUE(resources);
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
        std::map<std::string, std::pair<int, int>> lit;
        int free = 0;
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources); ++i) {
            auto* output = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr);
            if (!output) continue;
            std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output)),
                             static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output)));
            if (output->crtc == XCB_NONE) {
                ++free;
            } else {
                auto* crtc = xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, resources->config_timestamp), nullptr);
                if (crtc) lit[name] = {crtc->width, crtc->height};
                std::free(crtc);
            }
            std::free(output);
        }
        std::free(resources);
        EXPECT_EQ(lit, (std::map<std::string, std::pair<int, int>>{{"DUMMY0", {1920, 1080}}}));
        EXPECT_GE(free, 1) << "no DUMMY output left for a virtual display";
    }
    xcb_disconnect(c);
}

std::string filter() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
}

TEST(TwoMachines, AnAnnouncementCrossesTheCableAtTheSelfAssignedAddress) {
    if (TwoMachines::part() == "publish") return publishAndHold();
    if (TwoMachines::part() == "find") return findAndResolve();
    TwoMachines machines(ORVANTO_SOURCE_DIR, false);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    auto& receiver = machines.receiver();
    auto& sender = machines.sender();
    auto announcing = machines.start(receiver, "announcing", {ownExecutable(), filter()},
                                     {"ORVANTO_E2E_PART=publish", "ORVANTO_E2E_OWN=" + receiver.address});
    ASSERT_TRUE(TwoMachines::waitUntil([&] { return announcing->log().find("\npublished") != std::string::npos || !announcing->running(); }, 30s));
    ASSERT_TRUE(announcing->running()) << announcing->log();
    auto finding = machines.start(sender, "finding", {ownExecutable(), filter()},
                                  {"ORVANTO_E2E_PART=find", "ORVANTO_E2E_OWN=" + sender.address,
                                   "ORVANTO_E2E_OTHER=" + receiver.address,
                                   "ORVANTO_E2E_OTHER_HOST=" + receiver.hostName});
    EXPECT_EQ(finding->exitWithin(60s), 0) << finding->log();
    EXPECT_TRUE(announcing->running()) << announcing->log();
}

TEST(TwoMachines, EachSideReachesItsOwnXServer) {
    if (TwoMachines::part() == "receiver-display") return checkOwnDisplay(false);
    if (TwoMachines::part() == "sender-display") return checkOwnDisplay(true);
    TwoMachines machines(ORVANTO_SOURCE_DIR, true);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    for (auto* side : {&machines.receiver(), &machines.sender()}) {
        auto checking = machines.start(*side, side->name + "-display", {ownExecutable(), filter()},
                                       {"ORVANTO_E2E_PART=" + side->name + "-display"});
        EXPECT_EQ(checking->exitWithin(60s), 0) << checking->log();
    }
}

TEST(TwoMachines, EachSideHasItsOwnSoundServer) {
    TwoMachines machines(ORVANTO_SOURCE_DIR, false, true);
    if (!machines.ready()) GTEST_SKIP() << machines.failure();
    for (auto [side, rate] : {std::pair{&machines.receiver(), "48000Hz"}, {&machines.sender(), "44100Hz"}}) {
        auto asking = machines.start(*side, side->name + "-default", {"pactl", "get-default-sink"});
        EXPECT_EQ(asking->exitWithin(20s), 0) << asking->log();
        EXPECT_EQ(asking->log(), "casse\n");
        auto listing = machines.start(*side, side->name + "-sinks", {"pactl", "list", "short", "sinks"});
        EXPECT_EQ(listing->exitWithin(20s), 0) << listing->log();
        const std::string sinks = listing->log();
        EXPECT_EQ(std::count(sinks.begin(), sinks.end(), '\n'), 1) << sinks;
        EXPECT_NE(sinks.find("casse\tmodule-null-sink.c"), std::string::npos) << sinks;
        EXPECT_NE(sinks.find(std::string(" 2ch ") + rate), std::string::npos) << sinks;
    }
}

TEST(TwoMachines, TheSandboxRefusesWhatItCannotUse) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sandbox needs root";
    const std::string sandbox = ORVANTO_SOURCE_DIR "/scripts/avahi-sandbox";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    for (const Case& c : {
             Case{"a namespace that does not exist", {"--netns", "orvanto-e2e-none", "--hold"}, 77, "cannot be entered"},
             Case{"an interface name that would add a line to the configuration", {"--interface", "lo\nx", "true"}, 2, "unusable name"},
             Case{"a host name that would add a list item", {"--host-name", "a,b", "true"}, 2, "unusable name"},
             Case{"a command beside --hold", {"--hold", "true"}, 2, "usage"},
             Case{"an option without its value", {"--netns"}, 2, "usage"},
             Case{"an interface the namespace lacks", {"--interface", "thunderbolt9", "true"}, 77, "no interface thunderbolt9"},
         }) {
        std::vector<std::string> argv{sandbox};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string said;
        EXPECT_EQ(runChild(argv, &said), c.status) << c.what << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
    }
}

TEST(TwoMachines, NothingIsLeftBehind) {
    std::string netns, hostName, before;
    {
        TwoMachines machines(ORVANTO_SOURCE_DIR, false);
        if (!machines.ready()) GTEST_SKIP() << machines.failure();
        netns = machines.receiver().netns;
        hostName = machines.receiver().hostName;
        runChild({"ip", "netns", "list"}, &before);
        ASSERT_NE(before.find(netns), std::string::npos);
    }
    std::string after;
    runChild({"ip", "netns", "list"}, &after);
    EXPECT_EQ(after.find(netns), std::string::npos) << after;
    std::string daemons;
    runChild({"ps", "-eo", "args"}, &daemons);
    EXPECT_EQ(daemons.find(hostName + ".local"), std::string::npos) << daemons;
}

} // namespace
} // namespace orvanto
