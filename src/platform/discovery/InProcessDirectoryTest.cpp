#include "platform/discovery/InProcessDirectory.hpp"

#include "platform/discovery/DirectoryScenario.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <avahi-common/error.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

class InProcessAnnouncer final : public scenario::Announcer {
public:
    explicit InProcessAnnouncer(ServiceDirectory& directory) : directory_(directory) {}
    void publish() override {
        publication_ = directory_.publish(scenario::type, scenario::name, scenario::port, scenario::firstTxt(), {});
    }
    void update() override { ASSERT_TRUE(publication_->updateTxt(scenario::updatedTxt())); }

private:
    ServiceDirectory& directory_;
    std::unique_ptr<ServiceDirectory::Publication> publication_;
};

// Records every event, in order, as one line each.
struct Events {
    std::vector<std::string> lines;

    ServiceDirectory::PublishEvents publish(const std::string& who) {
        return {.published = [this, who](const std::string& name) { lines.push_back(who + " published " + name); },
                .failed = [this, who](const auto& f) { lines.push_back(who + " failed " + std::to_string(f.code)); }};
    }
    ServiceDirectory::BrowseEvents browse() {
        return {.found = [this](const auto& s) { lines.push_back("found " + s.name); },
                .removed = [this](const auto& s) { lines.push_back("removed " + s.name); },
                .failed = [this](const auto& f) { lines.push_back("browse failed " + std::to_string(f.code)); },
                .offline = {}};
    }
    ServiceDirectory::ResolveEvents resolve() {
        return {.resolved = [this](const auto& r) {
                    lines.push_back("resolved " + r.service.name + " " + std::to_string(r.port));
                },
                .txtUpdated = [this](const auto& txt) {
                    lines.push_back("txt " + std::to_string(txt ? txt->items.size() : 0));
                },
                .failed = [this](const auto& f) { lines.push_back("resolve failed " + std::to_string(f.code)); }};
    }
};

using Lines = std::vector<std::string>;

class InProcess : public ::testing::Test {
protected:
    ManualClock clock;
    MainQueue queue{clock};
    InProcessDirectory directory{queue};
    Events events;
};

TEST_F(InProcess, PublishFindResolveAndUpdateLikeTheRealDirectory) {
    InProcessAnnouncer announcer(directory);
    scenario::publishFindResolveUpdate(directory, queue, announcer, 1s);
}

TEST_F(InProcess, ASecondServiceOfTheSameNameIsRenamedAndSaysItsNewName) {
    auto first = directory.publish("_orvanto-screen._tcp", "Studio", 1000, {}, events.publish("first"));
    auto second = directory.publish("_orvanto-screen._tcp", "studio", 1001, {}, events.publish("second"));
    auto third = directory.publish("_orvanto-screen._tcp", "Studio", 1002, {}, events.publish("third"));
    // Another type is another name space.
    auto other = directory.publish("_orvanto-file._tcp", "Studio", 1003, {}, events.publish("other"));
    auto browse = directory.browse("_orvanto-screen._tcp", events.browse());
    queue.drain();
    EXPECT_EQ(events.lines, (Lines{"first published Studio", "second published studio #2",
                                   "third published Studio #3", "other published Studio", "found Studio",
                                   "found studio #2", "found Studio #3"}));
    EXPECT_EQ(second->name(), "studio #2");
}

TEST_F(InProcess, BrowsersSeeServicesComeAndGoAndNothingAfterTheirHandleIsGone) {
    auto browse = directory.browse("_orvanto-screen._tcp", events.browse());
    auto service = directory.publish("_orvanto-screen._tcp", "Studio", 1000, {}, {});
    queue.drain();
    service.reset();
    queue.drain();
    EXPECT_EQ(events.lines, (Lines{"found Studio", "removed Studio"}));

    service = directory.publish("_orvanto-screen._tcp", "Studio", 1000, {}, {});
    browse.reset(); // its `found` is already queued
    queue.drain();
    EXPECT_EQ(events.lines.size(), 2u);
}

TEST_F(InProcess, AResolutionWaitsForItsServiceUntilItsTimeOut) {
    const ServiceDirectory::FoundService later{"Later", "_orvanto-screen._tcp", "local"};
    const ServiceDirectory::FoundService never{"Never", "_orvanto-screen._tcp", "local"};
    auto waiting = directory.resolve(later, 3s, events.resolve());
    auto lost = directory.resolve(never, 3s, events.resolve());
    clock.advance(2s);
    queue.drain();
    auto service = directory.publish("_orvanto-screen._tcp", "Later", 1000, {}, {});
    queue.drain();
    clock.advance(1s);
    queue.drain();
    EXPECT_EQ(events.lines, (Lines{"resolved Later 1000", "resolve failed " + std::to_string(AVAHI_ERR_TIMEOUT)}));

    // After its failure a resolution stays silent, also when the service appears.
    auto late = directory.publish("_orvanto-screen._tcp", "Never", 1001, {}, {});
    queue.drain();
    EXPECT_EQ(events.lines.size(), 2u);
}

TEST_F(InProcess, ARecordThatCannotBeWrittenWholeIsRefusedNotCut) {
    const TxtRecord tooLong{{{"k", TxtRecord::Bytes(254, 'x')}}};
    auto refused = directory.publish("_orvanto-screen._tcp", "Long", 1000, tooLong, events.publish("long"));
    auto browse = directory.browse("_orvanto-screen._tcp", events.browse());
    queue.drain();
    EXPECT_EQ(events.lines, (Lines{"long failed " + std::to_string(AVAHI_ERR_INVALID_RECORD)}));

    const TxtRecord fits{{{"k", TxtRecord::Bytes(253, 'x')}}};
    auto service = directory.publish("_orvanto-screen._tcp", "Fits", 1000, fits, {});
    std::optional<TxtRecord> seen;
    auto resolution = directory.resolve({"Fits", "_orvanto-screen._tcp", "local"}, 1s,
                                        {.resolved = [&](const auto& r) { seen = r.txt; }, .txtUpdated = {},
                                         .failed = {}});
    EXPECT_FALSE(service->updateTxt(tooLong));
    queue.drain();
    EXPECT_EQ(seen, fits);
}

TEST_F(InProcess, BadTypesAndNamesFailWithTheirCodes) {
    auto browse = directory.browse("orvanto", events.browse());
    auto service = directory.publish("orvanto", "Studio", 1000, {}, events.publish("bad type"));
    auto unnamed = directory.publish("_orvanto-screen._tcp", "", 1000, {}, events.publish("no name"));
    queue.drain();
    EXPECT_EQ(events.lines, (Lines{"browse failed " + std::to_string(AVAHI_ERR_INVALID_SERVICE_TYPE),
                                   "bad type failed " + std::to_string(AVAHI_ERR_INVALID_SERVICE_TYPE),
                                   "no name failed " + std::to_string(AVAHI_ERR_INVALID_SERVICE_NAME)}));
}

} // namespace
