#include "platform/hotkeys/GlobalHotkeys.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t commandShift = HotkeyModifier::command | HotkeyModifier::shift;
constexpr std::uint16_t badAccess = 10;

// A test X server, a second client typing on it, and the layer on it with
// its handlers on a main queue of the test.
class X11Hotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server_.running()) GTEST_SKIP() << server_.failure();
        keyboard_ = std::make_unique<TestKeyboard>(server_.name());
        ASSERT_TRUE(keyboard_->connected());
        layer_ = GlobalHotkeys::x11(main_, server_.name());
        std::tie(super_, superKey_) = keyboard_->modifier(TestKeyboard::superL);
        shiftKey_ = keyboard_->keyOf(TestKeyboard::shiftL);
        eKey_ = keyboard_->keyOf('e');
        ASSERT_NE(super_, 0) << "no Super modifier in the server's map";
        ASSERT_NE(eKey_, 0);
    }

    // Collects the ids handed to one handler.
    std::unique_ptr<GlobalHotkeys::Token> collect(std::vector<std::uint32_t>& ids, bool handles = true) {
        auto installed = layer_->installHandler([&ids, handles](const GlobalHotkeys::HotKeyID& pressed) {
            ids.push_back(pressed.id);
            return handles;
        });
        EXPECT_EQ(installed.status, GlobalHotkeys::ok);
        return std::move(installed.token);
    }

    // Drains the main queue until `count` ids came, or a while passed.
    bool waitFor(const std::vector<std::uint32_t>& ids, std::size_t count) {
        return main_.runUntil([&] { return ids.size() >= count; }, 3s);
    }

    // Gives a press that should not come the time it would take.
    void settle() {
        main_.runUntil([] { return false; }, 200ms);
    }

    TestXServer server_{TestXServer::Kind::xvfb};
    MainQueue main_;
    std::unique_ptr<TestKeyboard> keyboard_;
    std::shared_ptr<GlobalHotkeys> layer_;
    std::uint16_t super_ = 0;
    xcb_keycode_t superKey_ = 0, shiftKey_ = 0, eKey_ = 0;
};

TEST_F(X11Hotkeys, PressReachesTheHandlerOnItsQueueWhateverTheLocks) {
    auto registered = layer_->registerHotKey(HotkeyKey::e, commandShift, {0x4B5A4853, 7});
    ASSERT_EQ(registered.status, GlobalHotkeys::ok);
    ASSERT_TRUE(registered.token);
    std::vector<std::uint32_t> ids;
    bool onQueue = true;
    auto handler = layer_->installHandler([&](const GlobalHotkeys::HotKeyID& pressed) {
        onQueue = onQueue && main_.isCurrent();
        ids.push_back(pressed.id);
        return true;
    });

    const xcb_keycode_t capsLock = keyboard_->keyOf(0xffe5);
    const auto [numLockBit, numLock] = keyboard_->modifier(TestKeyboard::numLock);
    ASSERT_NE(numLock, 0);
    ASSERT_NE(capsLock, 0);
    struct Case {
        const char* locks;
        std::vector<xcb_keycode_t> toggles;
        std::uint16_t on;
    };
    const std::uint16_t both = static_cast<std::uint16_t>(numLockBit | XCB_MOD_MASK_LOCK);
    for (const Case& c : std::vector<Case>{{"none", {}, 0},
                                           {"NumLock", {numLock}, numLockBit},
                                           {"CapsLock", {capsLock}, XCB_MOD_MASK_LOCK},
                                           {"both", {numLock, capsLock}, both}}) {
        SCOPED_TRACE(c.locks);
        for (auto key : c.toggles)
            keyboard_->chord({key});
        ASSERT_EQ(keyboard_->state() & both, c.on);
        ids.clear();
        keyboard_->chord({superKey_, shiftKey_, eKey_});
        ASSERT_TRUE(waitFor(ids, 1));
        settle();
        EXPECT_EQ(ids, std::vector<std::uint32_t>{7});
        for (auto key : c.toggles)
            keyboard_->chord({key});
    }
    EXPECT_TRUE(onQueue);
}

TEST_F(X11Hotkeys, AHeldShortcutFiresOnceWhateverTheServerRepeats) {
    // Fast repeats, so that a short hold repeats many times.
    ASSERT_EQ(server_.run({"xset", "r", "rate", "50", "50"}), 0);
    auto registered = layer_->registerHotKey(HotkeyKey::e, commandShift, {0x4B5A4853, 3});
    ASSERT_EQ(registered.status, GlobalHotkeys::ok);
    std::vector<std::uint32_t> ids;
    auto handler = collect(ids);
    ASSERT_TRUE(keyboard_->repeats(eKey_)) << "the server would not repeat the key: nothing to show";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ids.clear();
        keyboard_->press(superKey_);
        keyboard_->press(shiftKey_);
        keyboard_->press(eKey_);
        ASSERT_TRUE(waitFor(ids, 1));
        // Held for ten times the repeat delay: a dozen repeats arrive meanwhile.
        main_.runUntil([] { return false; }, 500ms);
        keyboard_->release(eKey_);
        keyboard_->release(shiftKey_);
        keyboard_->release(superKey_);
        settle();
        EXPECT_EQ(ids, std::vector<std::uint32_t>{3}) << "pressed again after the release, it fires again";
    }
}

TEST_F(X11Hotkeys, OtherModifiersOrKeysAreNotTheShortcut) {
    auto registered = layer_->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
    ASSERT_EQ(registered.status, GlobalHotkeys::ok);
    std::vector<std::uint32_t> ids;
    auto handler = collect(ids);
    const xcb_keycode_t ctrlKey = keyboard_->keyOf(0xffe3);
    keyboard_->chord({shiftKey_, eKey_});
    keyboard_->chord({superKey_, eKey_});
    keyboard_->chord({ctrlKey, superKey_, shiftKey_, eKey_});
    keyboard_->chord({superKey_, shiftKey_, keyboard_->keyOf('x')});
    settle();
    EXPECT_TRUE(ids.empty());
}

TEST_F(X11Hotkeys, HandlersAreAskedInOrderUntilOneHandlesThePress) {
    auto e = layer_->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
    auto x = layer_->registerHotKey(HotkeyKey::x, commandShift, {0, 2});
    ASSERT_EQ(e.status, GlobalHotkeys::ok);
    ASSERT_EQ(x.status, GlobalHotkeys::ok);
    std::vector<std::uint32_t> declined, handled, after;
    auto first = collect(declined, false);
    auto second = collect(handled, true);
    auto third = collect(after, true);
    keyboard_->chord({superKey_, shiftKey_, keyboard_->keyOf('x')});
    ASSERT_TRUE(waitFor(handled, 1));
    settle();
    EXPECT_EQ(declined, std::vector<std::uint32_t>{2});
    EXPECT_EQ(handled, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(after.empty());
}

TEST_F(X11Hotkeys, AShortcutAnotherClientHoldsIsRefusedWithNothingKept) {
    TestKeyboard other(server_.name());
    const std::uint16_t numLock = other.modifier(TestKeyboard::numLock).first;
    ASSERT_NE(numLock, 0);
    // The other client holds only the variant with NumLock on.
    ASSERT_TRUE(other.hold(eKey_, static_cast<std::uint16_t>(super_ | XCB_MOD_MASK_SHIFT | numLock)));

    auto refused = layer_->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
    EXPECT_EQ(refused.status, badAccess);
    EXPECT_FALSE(refused.token);
    // The variants granted before the refusal were let go.
    EXPECT_TRUE(keyboard_->hold(eKey_, static_cast<std::uint16_t>(super_ | XCB_MOD_MASK_SHIFT)));
}

TEST_F(X11Hotkeys, DroppingTheRegistrationLetsTheShortcutGo) {
    auto registered = layer_->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
    ASSERT_EQ(registered.status, GlobalHotkeys::ok);
    EXPECT_FALSE(keyboard_->hold(eKey_, static_cast<std::uint16_t>(super_ | XCB_MOD_MASK_SHIFT)));
    registered.token.reset();
    EXPECT_TRUE(keyboard_->hold(eKey_, static_cast<std::uint16_t>(super_ | XCB_MOD_MASK_SHIFT)));
}

TEST_F(X11Hotkeys, AfterAKeyboardChangeTheShortcutFollowsItsKey) {
    auto registered = layer_->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
    ASSERT_EQ(registered.status, GlobalHotkeys::ok);
    std::vector<std::uint32_t> ids;
    auto handler = collect(ids);

    const xcb_keycode_t moved = keyboard_->unusedKey();
    ASSERT_NE(moved, 0);
    keyboard_->remap(eKey_, 'q', 'Q');
    keyboard_->remap(moved, 'e', 'E');
    // The layer grabs again when it reads the change; press until it has.
    for (int attempt = 0; attempt < 50 && ids.empty(); ++attempt) {
        keyboard_->chord({superKey_, shiftKey_, moved});
        main_.runUntil([&] { return !ids.empty(); }, 100ms);
    }
    EXPECT_FALSE(ids.empty()) << "the key that now types E does not trigger";
    settle();
    ids.clear();
    keyboard_->chord({superKey_, shiftKey_, eKey_});
    settle();
    EXPECT_TRUE(ids.empty()) << "the key that no longer types E still triggers";
}

TEST_F(X11Hotkeys, KeysAndModifiersWithoutAKeyAreRefused) {
    EXPECT_EQ(layer_->registerHotKey(HotkeyKey::e, 0x400 /* caps lock bit */, {0, 1}).status,
              GlobalHotkeys::keyUnavailable);
    EXPECT_EQ(layer_->registerHotKey(53 /* escape */, commandShift, {0, 1}).status,
              GlobalHotkeys::keyUnavailable);
}

TEST(GlobalHotkeysLayer, WithoutAServerRegistrationFails) {
    MainQueue main;
    auto layer = GlobalHotkeys::x11(main, ":65000");
    auto result = layer->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
    EXPECT_EQ(result.status, GlobalHotkeys::noServer);
    EXPECT_FALSE(result.token);
}

TEST(GlobalHotkeysLayer, AWaylandSessionRefusesEveryShortcut) {
    struct Case {
        const char* variable;
        const char* value;
    };
    for (const Case& c : {Case{"WAYLAND_DISPLAY", "wayland-0"}, Case{"XDG_SESSION_TYPE", "wayland"}}) {
        SCOPED_TRACE(c.variable);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("XDG_SESSION_TYPE");
        ::setenv(c.variable, c.value, 1);
        MainQueue main;
        auto result = GlobalHotkeys::forSession(main)->registerHotKey(HotkeyKey::e, commandShift, {0, 1});
        EXPECT_EQ(result.status, GlobalHotkeys::waylandSession);
        EXPECT_FALSE(result.token);
    }
}

} // namespace
