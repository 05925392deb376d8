#include "platform/input/WireKeyCodes.hpp"

#include <gtest/gtest.h>

#include <set>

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

} // namespace
} // namespace orvanto
