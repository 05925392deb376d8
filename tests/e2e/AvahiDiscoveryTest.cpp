// Discovery through the real avahi-daemon. Each test runs itself again
// inside scripts/avahi-sandbox, whose daemon only knows loopback, so nothing is
// announced on a real network and the machine's own daemons are untouched.

#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/discovery/DirectoryScenario.hpp"
#include "support/AvahiSandbox.hpp"
#include "support/ChildProcess.hpp"

#include <avahi-common/error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = 15s;
constexpr const char* childRole = "avahi-publisher";

// The publishing side of the scenario, in a process of its own: it publishes
// at once and replaces its record when told "update" on standard input.
[[noreturn]] void publisherMain() {
    MainQueue queue;
    AvahiDirectory directory(queue);
    bool done = false;
    auto publication = directory.publish(scenario::type, scenario::name, scenario::port, scenario::firstTxt(),
                                         {.published = {}, .failed = [&](const auto& f) {
                                              std::cerr << "publish failed: " << f.message << std::endl;
                                              done = true;
                                          }});
    std::thread([&] {
        std::string line;
        while (std::getline(std::cin, line))
            if (line == "update")
                queue.async([&] {
                    if (!publication->updateTxt(scenario::updatedTxt()))
                        std::cerr << "update refused" << std::endl;
                });
        queue.async([&] { done = true; });
    }).detach();
    queue.runUntil([&] { return done; }, 120s);
    std::_Exit(0);
}

const bool publisherChild = [] {
    if (const char* role = std::getenv("ORVANTO_TEST_CHILD"); role && std::string(role) == childRole)
        publisherMain();
    return false;
}();

class ChildAnnouncer final : public scenario::Announcer {
public:
    ~ChildAnnouncer() override {
        if (child_.input >= 0)
            ::close(child_.input);
        if (child_.pid > 0)
            waitForChild(child_.pid);
    }
    void publish() override {
        child_ = spawnChild({ownExecutable(), "--gtest_filter=-*"}, {std::string("ORVANTO_TEST_CHILD=") + childRole},
                            true, false);
        ASSERT_GT(child_.pid, 0);
    }
    void update() override {
        const char line[] = "update\n";
        ASSERT_EQ(::write(child_.input, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    }

private:
    ChildProcess child_;
};

TEST(AvahiDiscovery, AnotherProcessFindsResolvesAndSeesTheUpdate) {
    if (!insideAvahiSandbox())
        return runInsideAvahiSandbox();
    MainQueue queue;
    AvahiDirectory directory(queue);
    ChildAnnouncer announcer;
    scenario::publishFindResolveUpdate(directory, queue, announcer, patience);
}

TEST(AvahiDiscovery, ASecondServiceOfTheSameNameIsRenamed) {
    if (!insideAvahiSandbox())
        return runInsideAvahiSandbox();
    MainQueue queue;
    AvahiDirectory directory(queue);
    std::vector<std::string> names, found;
    auto browse = directory.browse(scenario::type, {.found = [&](const auto& s) { found.push_back(s.name); },
                                                    .removed = {}, .failed = {}, .offline = {}});
    auto first = directory.publish(scenario::type, "Studio", 1000, {},
                                   {.published = [&](const auto& n) { names.push_back(n); }, .failed = {}});
    ASSERT_TRUE(queue.runUntil([&] { return names.size() == 1; }, patience));
    auto second = directory.publish(scenario::type, "Studio", 1001, {},
                                    {.published = [&](const auto& n) { names.push_back(n); }, .failed = {}});
    ASSERT_TRUE(queue.runUntil([&] { return names.size() == 2 && found.size() == 2; }, patience));
    EXPECT_EQ(names, (std::vector<std::string>{"Studio", "Studio #2"}));
    EXPECT_EQ(second->name(), "Studio #2");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
}

TEST(AvahiDiscovery, ARestartedDaemonGetsTheServiceBackWithItsLatestRecord) {
    if (!insideAvahiSandbox())
        return runInsideAvahiSandbox();
    MainQueue queue;
    AvahiDirectory publisher(queue);
    AvahiDirectory browser(queue);
    std::vector<std::string> lines;
    auto publication = publisher.publish(
        scenario::type, scenario::name, scenario::port, scenario::firstTxt(),
        {.published = [&](const auto& n) { lines.push_back("published " + n); },
         .failed = [&](const auto& f) { lines.push_back("failed " + f.message); }});
    auto browse = browser.browse(scenario::type, {.found = [&](const auto& s) { lines.push_back("found " + s.name); },
                                                  .removed = [&](const auto& s) { lines.push_back("removed " + s.name); },
                                                  .failed = {}, .offline = {}});
    ASSERT_TRUE(queue.runUntil([&] { return lines.size() == 2; }, patience));
    ASSERT_TRUE(publication->updateTxt(scenario::updatedTxt()));

    const RestartedAvahiDaemon daemon;
    ASSERT_TRUE(daemon.running()) << daemon.failure();
    ASSERT_TRUE(queue.runUntil([&] { return lines.size() == 5; }, patience));
    const std::string name = scenario::name;
    // The browse's `found` may come before or after the publisher's report.
    EXPECT_EQ(lines[2], "removed " + name);
    std::vector<std::string> after(lines.begin() + 3, lines.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{"found " + name, "published " + name}));

    std::optional<ServiceDirectory::ResolvedService> resolved;
    auto resolution = browser.resolve({name, scenario::type, "local"}, patience,
                                      {.resolved = [&](const auto& r) { resolved = r; }, .txtUpdated = {},
                                       .failed = [&](const auto& f) { lines.push_back("failed " + f.message); }});
    ASSERT_TRUE(queue.runUntil([&] { return resolved.has_value(); }, patience + 1s));
    EXPECT_EQ(resolved->txt, scenario::updatedTxt());
}

TEST(AvahiDiscovery, ARecordThatWouldBeCutIsRefusedAndResultsOfGoneHandlesAreDropped) {
    if (!insideAvahiSandbox())
        return runInsideAvahiSandbox();
    MainQueue queue;
    AvahiDirectory directory(queue);
    std::optional<ServiceDirectory::Failure> failure;
    const TxtRecord tooLong{{{"k", TxtRecord::Bytes(254, 'x')}}};
    auto refused = directory.publish(scenario::type, "Long", 1000, tooLong,
                                     {.published = {}, .failed = [&](const auto& f) { failure = f; }});
    ASSERT_TRUE(queue.runUntil([&] { return failure.has_value(); }, patience));
    EXPECT_EQ(failure->code, AVAHI_ERR_INVALID_RECORD);

    bool published = false;
    auto service = directory.publish(scenario::type, "Kept", 1000, scenario::firstTxt(),
                                     {.published = [&](const auto&) { published = true; }, .failed = {}});
    ASSERT_TRUE(queue.runUntil([&] { return published; }, patience));
    EXPECT_FALSE(service->updateTxt(tooLong));

    // A browse whose answers are queued but which is gone before they run.
    // The queue is not run meanwhile: what the daemon answers waits on it.
    std::atomic<int> posted = 0;
    queue.setWakeUp([&] { ++posted; });
    int found = 0;
    auto browse = directory.browse(scenario::type, {.found = [&](const auto&) { ++found; }, .removed = {},
                                                    .failed = {}, .offline = {}});
    // A second client's browse sees the service: the daemon has answered,
    // and the answer for the first one has been queued.
    MainQueue witnessQueue;
    AvahiDirectory witness(witnessQueue);
    bool seen = false;
    auto seeing = witness.browse(scenario::type, {.found = [&](const auto& s) { seen = seen || s.name == "Kept"; },
                                                  .removed = {}, .failed = {}, .offline = {}});
    ASSERT_TRUE(witnessQueue.runUntil([&] { return seen && posted > 0; }, patience));
    browse.reset();
    queue.runUntil([] { return false; }, 500ms);
    EXPECT_EQ(found, 0);

    // The refused update left the record as it was.
    std::optional<ServiceDirectory::ResolvedService> resolved;
    auto resolution = directory.resolve({"Kept", scenario::type, "local"}, patience,
                                        {.resolved = [&](const auto& r) { resolved = r; }, .txtUpdated = {},
                                         .failed = {}});
    ASSERT_TRUE(queue.runUntil([&] { return resolved.has_value(); }, patience + 1s));
    EXPECT_EQ(resolved->txt, scenario::firstTxt());
}

TEST(AvahiDiscovery, AResolutionOfAnAbsentServiceFailsByItsTimeOut) {
    if (!insideAvahiSandbox())
        return runInsideAvahiSandbox();
    MainQueue queue;
    AvahiDirectory directory(queue);
    std::optional<ServiceDirectory::Failure> failure;
    const auto started = std::chrono::steady_clock::now();
    auto resolution = directory.resolve({"Nobody", scenario::type, "local"}, 2s,
                                        {.resolved = {}, .txtUpdated = {},
                                         .failed = [&](const auto& f) { failure = f; }});
    ASSERT_TRUE(queue.runUntil([&] { return failure.has_value(); }, patience));
    EXPECT_EQ(failure->code, AVAHI_ERR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
}

// Without a daemon a browse looks, from its found services alone, exactly
// like a network with nobody on it: only `offline` tells the two apart.
TEST(AvahiDiscovery, ABrowseIsToldWhileTheDaemonIsAwayAndWhenItIsBack) {
    if (!insideAvahiSandbox())
        return runInsideAvahiSandbox();
    MainQueue queue;
    std::vector<std::string> lines;
    const auto seen = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    const auto events = [&](const std::string& who) {
        return ServiceDirectory::BrowseEvents{
            .found = [&lines, who](const auto& s) { lines.push_back(who + " found " + s.name); },
            .removed = [&lines, who](const auto& s) { lines.push_back(who + " removed " + s.name); },
            .failed = [&lines, who](const auto& f) { lines.push_back(who + " failed " + f.message); },
            .offline =
                [&lines, who](const std::optional<ServiceDirectory::Failure>& why) {
                    lines.push_back(who + (!why ? " back" : ServiceDirectory::daemonAbsent(*why) ? " away"
                                                                                                 : " off " + why->message));
                }};
    };
    AvahiDirectory running(queue);
    auto publication = running.publish(scenario::type, scenario::name, scenario::port, scenario::firstTxt(), {});
    auto browse = running.browse(scenario::type, events("running"));
    const std::string name = scenario::name;
    ASSERT_TRUE(queue.runUntil([&] { return seen("running found " + name); }, patience));

    ASSERT_EQ(RestartedAvahiDaemon::stop(), "");
    ASSERT_TRUE(queue.runUntil([&] { return seen("running away"); }, patience));
    // What the daemon had found went with it, before the word that it is away.
    EXPECT_EQ(lines, (std::vector<std::string>{"running found " + name, "running removed " + name, "running away"}));

    // A directory that never saw a daemon.
    AvahiDirectory never(queue);
    auto late = never.browse(scenario::type, events("never"));
    ASSERT_TRUE(queue.runUntil([&] { return seen("never away"); }, patience));

    const RestartedAvahiDaemon daemon(false);
    ASSERT_TRUE(daemon.running()) << daemon.failure();
    ASSERT_TRUE(queue.runUntil([&] { return seen("running back") && seen("never back") && seen("never found " + name); },
                               patience));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "running away"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "never away"), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.find(" off ") != l.npos; }), 0);
}

} // namespace
