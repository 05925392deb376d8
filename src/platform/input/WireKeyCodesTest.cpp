#include "platform/input/WireKeyCodes.hpp"

#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace orvanto {
namespace {

TEST(WireKeyCodes, EveryWireCodeHasOnePositionAndBack) {
    std::set<std::string_view> names;
    std::uint16_t last = 0;
    bool first = true;
    for (const auto& entry : WireKeyCodes::table()) {
        EXPECT_TRUE(first || entry.wire > last) << "wire order at " << entry.wire;
        EXPECT_TRUE(names.insert(entry.keyName).second) << entry.keyName << " twice";
        EXPECT_EQ(WireKeyCodes::keyName(entry.wire), entry.keyName);
        EXPECT_EQ(WireKeyCodes::wireOf(entry.keyName), entry.wire);
        last = entry.wire;
        first = false;
    }
}

TEST(WireKeyCodes, KnownPositions) {
    struct Row {
        std::uint16_t wire;
        std::optional<std::string_view> name;
    };
    for (const Row& row : {Row{0, "AC01"}, Row{56, "LFSH"}, Row{6, "AB01"}, Row{29, "AE10"}, Row{57, "CAPS"},
                           Row{50, "TLDE"}, Row{10, "LSGT"}, Row{63, std::nullopt}, Row{52, std::nullopt},
                           Row{127, std::nullopt}, Row{0xffff, std::nullopt}})
        EXPECT_EQ(WireKeyCodes::keyName(row.wire), row.name) << row.wire;
    EXPECT_EQ(WireKeyCodes::wireOf("KPPT"), std::nullopt) << "aliases are not in the table";
}

TEST(WireKeyCodes, EveryEntryRoundTripsThroughACompiledUsKeymap) {
    auto keys = WireKeyCodes::compiled("us");
    ASSERT_TRUE(keys);
    for (const auto& entry : WireKeyCodes::table()) {
        const auto keycode = keys->keycode(entry.wire);
        ASSERT_TRUE(keycode) << entry.keyName;
        EXPECT_EQ(keys->wireCode(*keycode), entry.wire) << entry.keyName;
    }
    // evdev's keycodes: A is 38, left Shift 50.
    EXPECT_EQ(keys->keycode(0), 38);
    EXPECT_EQ(keys->keycode(56), 50);
    EXPECT_EQ(keys->wireCode(0), std::nullopt);
    EXPECT_EQ(keys->keycode(63), std::nullopt);
    EXPECT_EQ(keys->keycode(500), std::nullopt);
}

TEST(WireKeyCodes, ALayoutThatDoesNotCompileGivesNone) {
    EXPECT_FALSE(WireKeyCodes::compiled("no-such-layout-anywhere"));
}

class WireKeyCodesOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running())
            GTEST_SKIP() << server.failure();
    }

    TestXServer server{TestXServer::Kind::xvfb, "640x480x24"};
};

TEST_F(WireKeyCodesOnXvfb, EveryWireCodeRoundTripsThroughTheServersKeymap) {
    ASSERT_EQ(server.run({"setxkbmap", "-layout", "us"}), 0);
    auto keys = WireKeyCodes::x11(server.name());
    ASSERT_TRUE(keys);
    for (const auto& entry : WireKeyCodes::table()) {
        const auto keycode = keys->keycode(entry.wire);
        ASSERT_TRUE(keycode) << entry.keyName;
        EXPECT_EQ(keys->wireCode(*keycode), entry.wire) << entry.keyName;
    }
}

TEST_F(WireKeyCodesOnXvfb, KeycodesAreReadAgainWhenTheServersKeymapChanges) {
    ASSERT_EQ(server.run({"setxkbmap", "-rules", "evdev", "-layout", "us"}), 0);
    auto keys = WireKeyCodes::x11(server.name());
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->keycode(55), 133) << "evdev's left Super";
    // Old X keycodes put the same position elsewhere.
    ASSERT_EQ(server.run({"setxkbmap", "-rules", "evdev", "-keycodes", "xfree86", "-layout", "us"}), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (keys->keycode(55) != 115 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(keys->keycode(55), 115);
    EXPECT_EQ(keys->wireCode(115), 55);
    EXPECT_NE(keys->wireCode(133), 55);
}

TEST(WireKeyCodesWithoutServer, GivesNoKeymap) {
    EXPECT_FALSE(WireKeyCodes::x11("/nonexistent/socket:0"));
}

} // namespace
} // namespace orvanto
