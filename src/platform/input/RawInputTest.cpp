#include "platform/input/RawInput.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/InputQueue.hpp"
#include "platform/input/TestInputClient.hpp"
#include "platform/input/TestInputDevice.hpp"
#include "platform/input/X11RawValuators.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Kind = RawEvent::Kind;

// The events one subscriber got, waited for with a deadline.
class Inbox {
public:
    RawInput::Handler handler() {
        return [this](const RawEvent& event) {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
            arrived_.notify_all();
        };
    }

    // The first event from `from` on that `match` accepts, or none in time.
    template <class Match>
    std::optional<RawEvent> await(Match match, std::size_t& from, std::chrono::milliseconds limit = 5s) {
        std::unique_lock lock(mutex_);
        std::optional<RawEvent> found;
        arrived_.wait_for(lock, limit, [&] {
            for (; from < events_.size(); ++from)
                if (match(events_[from])) {
                    found = events_[from++];
                    return true;
                }
            return false;
        });
        return found;
    }

    std::vector<RawEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RawEvent> events_;
};

auto is(Kind kind, std::uint32_t detail) {
    return [=](const RawEvent& e) { return e.kind == kind && e.detail == detail; };
}

class RawInputOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.failure();
        ASSERT_TRUE(client.connected());
    }

    TestXServer server{TestXServer::Kind::xvfb, "1920x1080x24"};
    TestInputClient client{server.name()};
    std::shared_ptr<RawInput> input = RawInput::x11(server.name());
};

constexpr std::uint8_t keyA = 38, leftShift = 50, capsLock = 66, marker = 52 /* Z */;

TEST_F(RawInputOnXvfb, KeysButtonsAndMovesOfAnotherClientArriveWithTheDistanceThePointerReallyMoved) {
    Inbox inbox;
    auto subscription = input->subscribe(inbox.handler());
    ASSERT_TRUE(subscription);
    client.moveTo(500, 500);
    std::size_t seen = 0;
    client.key(keyA, true);
    client.key(keyA, false);
    client.button(3, true);
    client.button(3, false);
    ASSERT_TRUE(inbox.await(is(Kind::keyPress, keyA), seen));
    ASSERT_TRUE(inbox.await(is(Kind::keyRelease, keyA), seen));
    ASSERT_TRUE(inbox.await(is(Kind::buttonPress, 3), seen));
    ASSERT_TRUE(inbox.await(is(Kind::buttonRelease, 3), seen));

    // Small and large moves: the large one is accelerated, and what arrives
    // is where the pointer went, not what the device said.
    for (auto [dx, dy] : {std::pair<std::int16_t, std::int16_t>{2, -1}, {40, 25}, {-60, 0}}) {
        SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
        const auto before = client.pointer();
        client.moveBy(dx, dy);
        const auto after = client.pointer();
        const auto motion = inbox.await([](const RawEvent& e) { return e.kind == Kind::motion; }, seen);
        ASSERT_TRUE(motion);
        EXPECT_TRUE(motion->hasX);
        EXPECT_TRUE(motion->hasY);
        EXPECT_DOUBLE_EQ(motion->dx, after.x - before.x);
        EXPECT_DOUBLE_EQ(motion->dy, after.y - before.y);
        EXPECT_EQ(motion->scrollVertical, 0);
        EXPECT_NE(motion->device, 0);
    }
}

TEST_F(RawInputOnXvfb, EventsKeepComingWhileAnotherClientHoldsPointerAndKeyboard) {
    Inbox inbox;
    auto subscription = input->subscribe(inbox.handler());
    ASSERT_TRUE(subscription);
    TestInputClient menu(server.name());
    ASSERT_TRUE(menu.grabPointer());
    ASSERT_TRUE(menu.grabKeyboard());
    std::size_t seen = 0;
    client.key(keyA, true);
    client.key(keyA, false);
    client.button(1, true);
    client.button(1, false);
    client.moveBy(5, 5);
    EXPECT_TRUE(inbox.await(is(Kind::keyRelease, keyA), seen));
    EXPECT_TRUE(inbox.await(is(Kind::buttonRelease, 1), seen));
    EXPECT_TRUE(inbox.await([](const RawEvent& e) { return e.kind == Kind::motion; }, seen));
}

TEST_F(RawInputOnXvfb, AWarpOfTheTapMakesNoRawEvent) {
    auto tap = EventTap::x11(server.name());
    Inbox inbox;
    auto subscription = input->subscribe(inbox.handler());
    ASSERT_TRUE(subscription);
    std::size_t seen = 0;
    tap->warp(300, 200);
    tap->pointer(); // a round trip of the tap's own: the warp is done before the marker
    client.key(marker, true);
    client.key(marker, false);
    const auto first = inbox.await([](const RawEvent&) { return true; }, seen);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, Kind::keyPress) << "the warp's echo came first";
    EXPECT_EQ(first->detail, marker);
    const auto pointer = client.pointer();
    EXPECT_EQ(pointer.x, 300);
    EXPECT_EQ(pointer.y, 200);
}

TEST_F(RawInputOnXvfb, TheKeyboardTellsHeldKeysAndTheLock) {
    EXPECT_FALSE(input->keyboard().held[leftShift]);
    client.key(leftShift, true);
    EXPECT_TRUE(input->keyboard().held[leftShift]);
    client.key(leftShift, false);
    EXPECT_FALSE(input->keyboard().held[leftShift]);

    EXPECT_FALSE(input->keyboard().capsLock);
    client.key(capsLock, true);
    client.key(capsLock, false);
    EXPECT_TRUE(input->keyboard().capsLock);
    client.key(capsLock, true);
    client.key(capsLock, false);
    EXPECT_FALSE(input->keyboard().capsLock);
}

TEST_F(RawInputOnXvfb, AnEndedSubscriptionGetsNothingMoreWhileOthersGoOn) {
    Inbox ended, staying;
    auto first = input->subscribe(ended.handler());
    auto second = input->subscribe(staying.handler());
    ASSERT_TRUE(first && second);
    std::size_t seen = 0, seenStaying = 0;
    client.key(keyA, true);
    ASSERT_TRUE(ended.await(is(Kind::keyPress, keyA), seen));
    ASSERT_TRUE(staying.await(is(Kind::keyPress, keyA), seenStaying));
    first.reset();
    const auto before = ended.events().size();
    client.key(keyA, false);
    ASSERT_TRUE(staying.await(is(Kind::keyRelease, keyA), seenStaying));
    EXPECT_EQ(ended.events().size(), before);

    // A handler may end its own subscription.
    std::unique_ptr<RawInput::Subscription> self;
    std::promise<void> ended2;
    int calls = 0;
    self = input->subscribe([&](const RawEvent&) {
        if (++calls == 1) {
            self.reset();
            ended2.set_value();
        }
    });
    client.key(keyA, true);
    client.key(keyA, false);
    EXPECT_EQ(ended2.get_future().wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(staying.await(is(Kind::keyRelease, keyA), seenStaying));
    inputQueue().sync([] {});
    EXPECT_EQ(calls, 1);
}

// Devices as the user's hardware is: a mouse with smooth-scroll axes and a
// tablet, on Xorg's test input driver.
class RawInputOfRealDevices : public ::testing::Test {
protected:
    static std::string makeFolder() {
        char pattern[] = "/tmp/orvanto-devices-XXXXXX";
        return ::mkdtemp(pattern) ? pattern : "";
    }

    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.failure();
        ASSERT_TRUE(mouse.connected());
        ASSERT_TRUE(tablet.connected());
        subscription = input->subscribe(inbox.handler());
        ASSERT_TRUE(subscription);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder = makeFolder();
    TestXServer server{TestXServer::Kind::dummy, {}, {}, "1920x1080",
                       TestInputDevice::sections("s0", {{"mouse", "Pointer"}, {"tablet", "PointerAbsolute"}}, folder)};
    TestInputDevice mouse{folder + "/mouse"};
    TestInputDevice tablet{folder + "/tablet"};
    std::shared_ptr<RawInput> input = RawInput::x11(server.name());
    Inbox inbox;
    std::unique_ptr<RawInput::Subscription> subscription;
};

TEST_F(RawInputOfRealDevices, SmoothScrollingArrivesInClicksWithTheServersEmulatedButtonsMarked) {
    struct Case {
        int axis;
        double units;
        double vertical, horizontal;
        std::uint32_t emulatedButton;
    };
    for (const Case& c : {Case{TestInputDevice::axisVerticalScroll, 120, 1, 0, 5},
                          Case{TestInputDevice::axisVerticalScroll, -60, -0.5, 0, 0},
                          Case{TestInputDevice::axisVerticalScroll, -60, -0.5, 0, 4},
                          Case{TestInputDevice::axisHorizontalScroll, -240, 0, -2, 6}}) {
        SCOPED_TRACE("axis " + std::to_string(c.axis) + " by " + std::to_string(c.units));
        std::size_t seen = inbox.events().size();
        TestInputDevice::Valuators valuators;
        valuators.set(c.axis, c.units);
        ASSERT_TRUE(mouse.move(valuators));
        const auto scroll = inbox.await([](const RawEvent& e) { return e.kind == Kind::motion; }, seen);
        ASSERT_TRUE(scroll);
        EXPECT_FALSE(scroll->hasX);
        EXPECT_FALSE(scroll->hasY);
        EXPECT_DOUBLE_EQ(scroll->scrollVertical, c.vertical);
        EXPECT_DOUBLE_EQ(scroll->scrollHorizontal, c.horizontal);
        if (c.emulatedButton) {
            const auto emulated = inbox.await(is(Kind::buttonPress, c.emulatedButton), seen);
            ASSERT_TRUE(emulated);
            EXPECT_TRUE(emulated->flags & RawEvent::pointerEmulated);
            EXPECT_EQ(emulated->device, scroll->device);
        }
    }
    // A real wheel click is no emulation.
    std::size_t seen = inbox.events().size();
    ASSERT_TRUE(mouse.press(4, true));
    const auto wheel = inbox.await(is(Kind::buttonPress, 4), seen);
    ASSERT_TRUE(wheel);
    EXPECT_FALSE(wheel->flags & RawEvent::pointerEmulated);
}

TEST_F(RawInputOfRealDevices, AMoveCarriesOnlyTheAxesTheDeviceMoved) {
    TestInputClient probe(server.name());
    for (int axis : {TestInputDevice::axisX, TestInputDevice::axisY}) {
        SCOPED_TRACE(axis == TestInputDevice::axisX ? "x alone" : "y alone");
        std::size_t seen = inbox.events().size();
        const auto before = probe.pointer();
        TestInputDevice::Valuators valuators;
        valuators.set(axis, 3);
        ASSERT_TRUE(mouse.move(valuators));
        const auto after = probe.pointer();
        const auto motion = inbox.await([](const RawEvent& e) { return e.kind == Kind::motion; }, seen);
        ASSERT_TRUE(motion);
        EXPECT_EQ(motion->hasX, axis == TestInputDevice::axisX);
        EXPECT_EQ(motion->hasY, axis == TestInputDevice::axisY);
        // After acceleration: fractions of a pixel, which the server carries over.
        EXPECT_NEAR(motion->dx, after.x - before.x, 1);
        EXPECT_NEAR(motion->dy, after.y - before.y, 1);
    }
}

// A tablet's raw motion says where the pen is, in its own units: it comes
// as the step the pointer took on the screen, on the desktop as it is now.
TEST_F(RawInputOfRealDevices, ATabletMovesByTheStepsBetweenItsPositions) {
    TestInputClient probe(server.name());
    struct Step {
        RawEvent motion;
        int dx, dy;
    };
    std::optional<RawEvent> previous;
    auto penAt = [&](double x, double y) -> std::optional<Step> {
        std::size_t seen = inbox.events().size();
        const auto before = probe.pointer();
        TestInputDevice::Valuators at;
        at.set(TestInputDevice::axisX, x);
        at.set(TestInputDevice::axisY, y);
        if (!tablet.move(at, true))
            return std::nullopt;
        const auto after = probe.pointer();
        const auto motion = inbox.await([](const RawEvent& e) { return e.kind == Kind::motion; }, seen);
        if (!motion)
            return std::nullopt;
        return Step{*motion, after.x - before.x, after.y - before.y};
    };
    // A loaded machine may space two samples wider than a contact lasts:
    // then the second moves nothing either.
    auto expectStep = [&](double x, double y, const char* what) {
        SCOPED_TRACE(what);
        const auto step = penAt(x, y);
        ASSERT_TRUE(step);
        const bool sameContact = previous && step->motion.time - previous->time <= newContact;
        EXPECT_TRUE(step->motion.hasX && step->motion.hasY);
        EXPECT_NEAR(step->motion.dx, sameContact ? step->dx : 0, 1);
        EXPECT_NEAR(step->motion.dy, sameContact ? step->dy : 0, 1);
        previous = step->motion;
    };

    expectStep(10000, 20000, "the first position");
    expectStep(12000, 20000, "right by 2000 units");
    expectStep(12000, 16000, "up");
    expectStep(12000, 16000, "the same place: no move");
    expectStep(7000, 30000, "left and down");

    // The pen lifted and put down elsewhere: the pointer jumps, the step is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(newContact + 50));
    const auto down = penAt(40000, 5000);
    ASSERT_TRUE(down);
    EXPECT_GT(down->motion.time - previous->time, newContact);
    EXPECT_GT(down->dx, 500) << "the pointer jumped";
    EXPECT_EQ(down->motion.dx, 0);
    EXPECT_EQ(down->motion.dy, 0);
    previous = down->motion;
    expectStep(42000, 6000, "and steps again");

    // A wider desktop spreads the same units over more pixels. A mouse's
    // move, read after it, shows the reader has seen the change.
    ASSERT_TRUE(server.enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"));
    std::size_t seen = inbox.events().size();
    TestInputDevice::Valuators nudge;
    nudge.set(TestInputDevice::axisX, 1);
    ASSERT_TRUE(mouse.move(nudge));
    ASSERT_TRUE(inbox.await([](const RawEvent& e) { return e.kind == Kind::motion; }, seen));
    previous.reset();
    expectStep(30000, 10000, "on the wider desktop");
    expectStep(34000, 10000, "right by 4000 units");
}

TEST(RawInputWithoutServer, SubscribingGivesNothingAndTheKeyboardHoldsNothing) {
    auto input = RawInput::x11("/nonexistent/socket:0");
    EXPECT_FALSE(input->subscribe([](const RawEvent&) {}));
    const auto keyboard = input->keyboard();
    EXPECT_TRUE(keyboard.held.none());
    EXPECT_FALSE(keyboard.capsLock);
}

// A raw motion as the server sends it: the header, the valuator mask, then
// one processed value per bit set (and as many raw values after).
class RawMotion {
public:
    RawMotion(std::uint32_t mask, std::initializer_list<double> values, std::uint32_t time = 0) {
        xcb_input_raw_button_press_event_t head{};
        head.time = time;
        head.response_type = XCB_GE_GENERIC;
        head.event_type = XCB_INPUT_RAW_MOTION;
        head.valuators_len = 1;
        head.length = 1 + 4 * static_cast<std::uint32_t>(values.size());
        append(&head, sizeof head);
        append(&mask, sizeof mask);
        for (int copy = 0; copy < 2; ++copy)
            for (double v : values) {
                xcb_input_fp3232_t fixed{static_cast<std::int32_t>(std::floor(v)),
                                         static_cast<std::uint32_t>((v - std::floor(v)) * 4294967296.0)};
                append(&fixed, sizeof fixed);
            }
    }
    const xcb_input_raw_button_press_event_t* get() const {
        return reinterpret_cast<const xcb_input_raw_button_press_event_t*>(bytes_.data());
    }

private:
    void append(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    std::vector<std::uint8_t> bytes_;
};

TEST(RawValuators, EachValueGoesToTheAxisItsMaskBitNames) {
    Axes mouse;
    mouse.scrolls[0] = {2, true, 120};
    mouse.scrolls[1] = {3, false, -15}; // reversed
    mouse.scrollCount = 2;
    Axes relabelled;
    relabelled.x = 1;
    relabelled.y = 0;

    struct Case {
        const char* what;
        const Axes& axes;
        std::uint32_t mask;
        std::initializer_list<double> values;
        bool hasX, hasY;
        double dx, dy, vertical, horizontal;
    };
    const Case cases[] = {
        {"x and y", mouse, 0b11, {3.5, -2}, true, true, 3.5, -2, 0, 0},
        {"y alone", mouse, 0b10, {7}, false, true, 0, 7, 0, 0},
        {"x alone", mouse, 0b01, {-4}, true, false, -4, 0, 0, 0},
        {"a smooth scroll alone", mouse, 0b100, {60}, false, false, 0, 0, 0.5, 0},
        {"a reversed horizontal axis", mouse, 0b1000, {30}, false, false, 0, 0, 0, -2},
        {"move and scroll at once", mouse, 0b1101, {1, -240, 15}, true, false, 1, 0, -2, -1},
        {"axes the labels swapped", relabelled, 0b11, {5, 6}, true, true, 6, 5, 0, 0},
        {"an axis nobody names", mouse, 0b10000, {9}, false, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawMotion motion(c.mask, c.values);
        RawEvent event;
        LastPosition last;
        readValuators(motion.get(), c.axes, last, event);
        EXPECT_EQ(event.hasX, c.hasX);
        EXPECT_EQ(event.hasY, c.hasY);
        EXPECT_DOUBLE_EQ(event.dx, c.dx);
        EXPECT_DOUBLE_EQ(event.dy, c.dy);
        EXPECT_DOUBLE_EQ(event.scrollVertical, c.vertical);
        EXPECT_DOUBLE_EQ(event.scrollHorizontal, c.horizontal);
    }
}

// An absolute x and y, as a tablet's: the step from the device's last
// position, scaled to the desktop, each axis from its own last value; a
// motion after a pause longer than a contact lasts starts again.
TEST(RawValuators, AbsoluteAxesMoveByTheStepFromTheirLastPosition) {
    Axes tablet;
    tablet.xScale = 0.03;
    tablet.yScale = 0.02;
    struct Case {
        const char* what;
        std::uint32_t time;
        std::uint32_t mask;
        std::initializer_list<double> values;
        bool hasX, hasY;
        double dx, dy;
    };
    const Case steps[] = {
        {"the first position moves nothing", 1000, 0b11, {1000, 2000}, true, true, 0, 0},
        {"the step, in desktop pixels", 1010, 0b11, {1100, 1900}, true, true, 3, -2},
        {"x alone", 1020, 0b01, {1200}, true, false, 3, 0},
        {"y alone, from its own last value", 1030, 0b10, {2000}, false, true, 0, 2},
        {"a contact's longest pause", 1030 + newContact, 0b11, {1300, 2100}, true, true, 3, 2},
        {"a longer one: a new contact", 1031 + 2 * newContact, 0b11, {9000, 100}, true, true, 0, 0},
        {"then steps again", 1040 + 2 * newContact, 0b11, {8900, 150}, true, true, -3, 1},
    };
    LastPosition last;
    for (const auto& c : steps) {
        SCOPED_TRACE(c.what);
        RawMotion motion(c.mask, c.values, c.time);
        RawEvent event;
        readValuators(motion.get(), tablet, last, event);
        EXPECT_EQ(event.hasX, c.hasX);
        EXPECT_EQ(event.hasY, c.hasY);
        EXPECT_NEAR(event.dx, c.dx, 1e-9);
        EXPECT_NEAR(event.dy, c.dy, 1e-9);
    }
}

} // namespace
} // namespace orvanto
