#include "platform/input/WireKeyCodes.hpp"

#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <xkbcommon/xkbcommon.h>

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

// The keycode at an XKB position: evdev's, whatever the layout and options.
std::uint8_t at(const char* name) {
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    static xkb_keymap* keymap = [] {
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }();
    return static_cast<std::uint8_t>(xkb_keymap_key_by_name(keymap, name));
}

constexpr std::optional<std::uint16_t> staysHere;

// What a key sends is what it does in the sender's keymap: its keysym and
// the modifier map tell a modifier or a lock wherever it lies; other keys
// go as their position, and a key the wire has no code for stays here.
TEST(WireKeyCodes, AKeyGoesAsWhatTheSendersKeymapMakesIt) {
    struct Row {
        const char* layout;
        const char* options;
        const char* key;
        std::optional<std::uint16_t> wire;
        const char* why;
    };
    const Row rows[] = {
        {"us", "", "CAPS", 57, "Caps Lock"},
        {"us", "ctrl:nocaps", "CAPS", 59, "Caps Lock made a Control is Control"},
        {"us", "caps:escape", "CAPS", 53, "made an Escape it is Escape"},
        {"us", "ctrl:swapcaps", "CAPS", 59, "swapped: Control"},
        {"us", "ctrl:swapcaps", "LCTL", 57, "swapped: the left Control key is Caps Lock"},
        {"us", "caps:ctrl_modifier", "CAPS", 59, "Caps_Lock's keysym, Control's modifier: Control"},
        {"us", "caps:hyper", "CAPS", 55, "Hyper, on Super's modifier"},
        {"us", "caps:swapescape", "ESC", 57, "Escape's key is Caps Lock"},
        {"us", "grp:caps_toggle", "CAPS", staysHere, "a layout switch has no code, and is no Caps Lock"},
        {"us", "altwin:swap_alt_win", "LALT", 55, "Alt's key is Super"},
        {"us", "altwin:swap_alt_win", "LWIN", 58, "Super's key is Alt"},
        {"us", "", "RALT", 61, "right Alt"},
        {"de", "", "RALT", 61, "AltGr is the right Option"},
        {"us", "compose:ralt", "RALT", staysHere, "a Compose key is no Option"},
        {"us", "", "RCTL", 62, "right Control"},
        {"us", "", "RWIN", 54, "right Super"},
        {"us", "", "AC01", 0, "a letter is its position"},
        {"de", "", "AB01", 6, "whatever the layout puts there"},
        {"us", "", "PRSC", 105, "Print is F13"},
        {"us", "", "SCLK", 107, "Scroll Lock is F14"},
        {"us", "", "PAUS", 113, "Pause is F15"},
        {"us", "", "FK13", 105, "F13 is F13"},
        {"us", "", "MUHE", 102, "Muhenkan is Eisu"},
        {"us", "", "HENK", 104, "Henkan is Kana"},
        {"jp", "", "AE13", 93, "Yen"},
        {"jp", "", "AB11", 94, "Ro"},
        {"jp", "", "HKTG", staysHere, "Hiragana/Katakana has no code"},
        {"us", "", "NMLK", 71, "Num Lock is the keypad's Clear"},
        {"us", "", "KP1", 83, "a keypad key is its position"},
        {"us", "", "VOL+", 72, "the volume keys have codes"},
        {"us", "", "MUTE", 74, ""},
        {"us", "", "I172", staysHere, "play and pause has none"},
        {"us", "", "I232", staysHere, "nor do the brightness keys"},
        {"us", "", "I233", staysHere, ""},
    };
    for (const auto& row : rows) {
        auto keys = WireKeyCodes::compiled(row.layout, "", row.options);
        ASSERT_TRUE(keys) << row.layout << " " << row.options;
        ASSERT_GE(at(row.key), 8) << row.key;
        EXPECT_EQ(keys->wireCode(at(row.key)), row.wire) << row.layout << " " << row.options << " " << row.key << ": " << row.why;
    }
}

// A wire code is pressed as the key that does its job in the receiver's
// keymap; none when no key does it there.
TEST(WireKeyCodes, AWireCodeIsPressedAsTheKeyThatDoesItHere) {
    struct Row {
        const char* options;
        std::uint16_t wire;
        const char* key;
    };
    const Row rows[] = {
        {"", 57, "CAPS"},           {"", 59, "LCTL"},
        {"ctrl:swapcaps", 57, "LCTL"}, {"ctrl:swapcaps", 59, "CAPS"},
        {"ctrl:nocaps", 57, nullptr}, {"ctrl:nocaps", 59, "LCTL"},
        {"caps:swapescape", 53, "CAPS"}, {"caps:swapescape", 57, "ESC"},
        {"altwin:swap_alt_win", 58, "LWIN"}, {"altwin:swap_alt_win", 55, "LALT"},
        {"", 71, "NMLK"},           {"", 0, "AC01"},
        {"", 105, "PRSC"},          {"", 107, "SCLK"},
        {"", 113, "PAUS"},          {"", 102, "MUHE"},
        {"", 104, "HENK"},
    };
    for (const auto& row : rows) {
        auto keys = WireKeyCodes::compiled("us", "", row.options);
        ASSERT_TRUE(keys) << row.options;
        EXPECT_EQ(keys->keycode(row.wire), row.key ? std::optional(at(row.key)) : std::nullopt)
            << row.options << " " << row.wire;
    }
}

TEST(WireKeyCodes, ALockIsReadInTheModifierItsKeyTurns) {
    auto keys = WireKeyCodes::compiled("us");
    EXPECT_EQ(keys->lockMask(WireKeyCodes::capsLock), 0x2) << "Lock";
    EXPECT_EQ(keys->lockMask(WireKeyCodes::numLock), 0x10) << "Mod2";
    EXPECT_EQ(keys->lockMask(59), 0) << "no lock";
    EXPECT_EQ(WireKeyCodes::compiled("us", "", "ctrl:nocaps")->lockMask(WireKeyCodes::capsLock), 0) << "no key turns it";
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

// A change through the core protocol, as xmodmap makes, is read again too.
TEST_F(WireKeyCodesOnXvfb, WhatAKeyIsIsReadAgainWhenItsMappingChanges) {
    ASSERT_EQ(server.run({"setxkbmap", "-rules", "evdev", "-layout", "us"}), 0);
    auto keys = WireKeyCodes::x11(server.name());
    ASSERT_TRUE(keys);
    const std::uint8_t caps = at("CAPS");
    ASSERT_EQ(keys->wireCode(caps), 57);
    ASSERT_EQ(server.run({"xmodmap", "-e", "clear Lock", "-e", "keycode 66 = Control_L", "-e", "add Control = Control_L"}), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (keys->wireCode(caps) != 59 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(keys->wireCode(caps), 59);
    EXPECT_EQ(keys->keycode(WireKeyCodes::capsLock), std::nullopt);
}

TEST(WireKeyCodesWithoutServer, GivesNoKeymap) {
    EXPECT_FALSE(WireKeyCodes::x11("/nonexistent/socket:0"));
}

} // namespace
} // namespace orvanto
