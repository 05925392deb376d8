#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

DisplayInfo at(std::uint32_t id, std::int32_t x, std::int32_t w, bool primary = false) {
    DisplayInfo d;
    d.id = id;
    d.x = x;
    d.width = w;
    d.height = 768;
    d.primary = primary;
    return d;
}

TEST(Displays, MirrorSetsAreHeadedByThePrimaryElseTheLowestId) {
    struct Case {
        const char* what;
        std::vector<DisplayInfo> displays;
        std::vector<std::uint32_t> heads;
    };
    const Case cases[] = {
        {"side by side", {at(70, 0, 1024), at(71, 1024, 1024)}, {0, 0}},
        {"same rectangle, no primary", {at(90, 0, 1024), at(71, 0, 1024)}, {71, 71}},
        {"same rectangle, primary in the set", {at(60, 0, 1024), at(71, 0, 1024, true)}, {71, 71}},
        {"same origin, other size", {at(60, 0, 1024), at(61, 0, 800)}, {0, 0}},
        {"a set of two beside a single", {at(80, 0, 1024), at(81, 1024, 640, true), at(79, 0, 1024)}, {79, 0, 79}},
    };
    for (auto c : cases) {
        Displays::assignMirrorSets(c.displays);
        std::vector<std::uint32_t> heads;
        for (const auto& d : c.displays) heads.push_back(d.mirrorHead);
        EXPECT_EQ(heads, c.heads) << c.what;
    }
}

TEST(Displays, PanelOutputsAreBuiltIn) {
    for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "lvds1", "DSI-1"}) EXPECT_TRUE(Displays::isBuiltInName(name)) << name;
    for (const char* name : {"HDMI-1", "DP-1", "DUMMY0", "VIRTUAL1", "ED", ""})
        EXPECT_FALSE(Displays::isBuiltInName(name)) << name;
}

TEST(Displays, UnreachableServerIsAnErrorThatNamesIt) {
    auto displays = Displays::x11(":4999");
    try {
        displays->list();
        FAIL() << "listed displays of a server that does not exist";
    } catch (const DisplaysError& e) {
        EXPECT_NE(std::string(e.what()).find(":4999"), std::string::npos) << e.what();
    }
}

TEST(Displays, XvfbHasOneMonitorOfItsScreenSize) {
    TestXServer server(TestXServer::Kind::xvfb, "800x600x24");
    if (!server.running()) GTEST_SKIP() << server.failure();
    auto list = Displays::x11(server.name())->list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].id, 0u);
    EXPECT_EQ(list[0].width, 800);
    EXPECT_EQ(list[0].height, 600);
    EXPECT_FALSE(list[0].inMirrorSet());
    // Its one mode carries no timings.
    EXPECT_EQ(list[0].refreshRate, 0);
    EXPECT_TRUE(Displays::x11(server.name())->awake());
}

class DummyServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << server.failure();
        ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY0", "--mode", "1024x768"}), 0);
        ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"));
        displays = Displays::x11(server.name());
    }

    TestXServer server{TestXServer::Kind::dummy};
    std::shared_ptr<Displays> displays;
};

TEST_F(DummyServer, TwoMonitorsWithGeometryAndIds) {
    auto list = displays->list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "DUMMY0");
    EXPECT_EQ(list[1].name, "DUMMY1");
    EXPECT_NE(list[0].id, 0u);
    EXPECT_NE(list[0].id, list[1].id);
    EXPECT_EQ((std::vector{list[0].x, list[0].y, list[0].width, list[0].height}), (std::vector{0, 0, 1024, 768}));
    EXPECT_EQ((std::vector{list[1].x, list[1].y, list[1].width, list[1].height}), (std::vector{1024, 0, 640, 480}));
    EXPECT_FALSE(list[0].builtIn);
    EXPECT_FALSE(list[0].inMirrorSet());
    EXPECT_FALSE(list[1].inMirrorSet());
    // The rate of each mode from its timings: the server's own 1024x768 and
    // ours, made for 60 Hz.
    EXPECT_GT(list[0].refreshRate, 40);
    EXPECT_NEAR(list[1].refreshRate, 60, 0.05);
    // Identifiers stay those of the outputs, whatever the layer's connection.
    EXPECT_EQ(Displays::x11(server.name())->list(), list);
}

TEST_F(DummyServer, MirroredMonitorsFormASet) {
    ASSERT_TRUE(server.enableOutput("DUMMY1", 1024, 768, "--same-as", "DUMMY0"));
    server.run({"xrandr", "--output", "DUMMY0", "--primary"});
    auto list = displays->list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].mirrorHead, list[0].id);
    EXPECT_EQ(list[1].mirrorHead, list[0].id);
    EXPECT_TRUE(list[0].primary);
}

TEST_F(DummyServer, TurningAMonitorOffIsAChangeWithBeforeAndAfter) {
    MainQueue main;
    std::vector<DisplayInfo> before, after;
    int changes = 0;
    auto observation = displays->observe(main, [&](const auto& b, const auto& a) {
        before = b;
        after = a;
        ++changes;
    });
    ASSERT_EQ(server.run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
    ASSERT_TRUE(main.runUntil([&] { return changes > 0; }, 10s));
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "DUMMY0");
    EXPECT_EQ(displays->list(), after);

    // Nothing arrives once the observation is gone.
    observation.reset();
    changes = 0;
    ASSERT_TRUE(server.enableOutput("DUMMY1", 640, 480, "--right-of", "DUMMY0"));
    main.runUntil([] { return false; }, 300ms);
    EXPECT_EQ(changes, 0);
}

TEST_F(DummyServer, PointerPositionInRootPixels) {
    xcb_connection_t* c = xcb_connect(server.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, 1100, 33);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    auto position = displays->pointer();
    EXPECT_EQ(position.x, 1100);
    EXPECT_EQ(position.y, 33);
}

} // namespace
} // namespace orvanto
