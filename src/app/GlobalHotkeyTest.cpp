#include "app/GlobalHotkey.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/hotkeys/FakeGlobalHotkeys.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "support/CapturedLog.hpp"

#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

namespace {

constexpr std::uint32_t commandShift = HotkeyModifier::command | HotkeyModifier::shift;

// What the log said, without the time and tag.
std::vector<std::string> messages(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
        const std::string tag = "] [GlobalHotkey] ";
        if (auto at = line.find(tag); at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    }
    return out;
}

void drainMain() {
    MainQueue::shared().drain();
}

TEST(GlobalHotkey, DescribesAShortcutWithItsModifiersInOrderThenTheKey) {
    using namespace HotkeyModifier;
    struct Case {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{
             {14, command | shift, "⇧+⌘+E"},
             {7, command | shift, "⇧+⌘+keyCode=7"},
             {46, control | option | shift | command, "⌃+⌥+⇧+⌘+M"},
             {1, 0, "S"},
             {15, control, "⌃+R"},
             {36, option, "⌥+↩"},
             {49, command | option, "⌥+⌘+␣"},
             {0, shift, "⇧+keyCode=0"},
             {14, command | 0x400 /* caps lock: not a shortcut's modifier */, "⌘+E"},
         })
        EXPECT_EQ(GlobalHotkey::description(c.keyCode, c.modifiers), c.text);
}

TEST(GlobalHotkey, EachObjectTakesTheNextIdentifier) {
    auto layer = std::make_shared<FakeGlobalHotkeys>();
    GlobalHotkey first(layer);
    GlobalHotkey second(layer);
    EXPECT_GE(first.hotKeyID(), 1u);
    EXPECT_EQ(second.hotKeyID(), first.hotKeyID() + 1);
}

// One step on a hotkey and the layer beneath it.
using Step = std::function<void(std::optional<GlobalHotkey>& hotkey, FakeGlobalHotkeys& layer)>;

Step registerKey(std::uint32_t keyCode, std::uint32_t modifiers = commandShift) {
    return [=](auto& hotkey, auto&) { hotkey->registerHotkey(keyCode, modifiers); };
}
const Step unregister = [](auto& hotkey, auto&) { hotkey->unregister(); };
const Step destroy = [](auto& hotkey, auto&) { hotkey.reset(); };
Step refuseRegistrations(int status) {
    return [=](auto&, auto& layer) { layer.refuseRegistrations(status); };
}
Step refuseHandlers(int status) {
    return [=](auto&, auto& layer) { layer.refuseHandlers(status); };
}

TEST(GlobalHotkey, RegistrationRules) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::uint32_t> registeredKeys;
        int handlers;
        std::vector<std::string> log;
    };
    const std::string refused =
        "❌ RegisterEventHotKey fallito (status=10). La scorciatoia non sarà disponibile.";
    const std::vector<Case> cases{
        {"register", {registerKey(14)}, {14}, 1, {"✅ HotKey registrata: ⇧+⌘+E"}},
        {"register with the defaults",
         {[](auto& hotkey, auto&) { hotkey->registerHotkey(); }},
         {14},
         1,
         {"✅ HotKey registrata: ⇧+⌘+E"}},
        {"register twice: the second replaces the first",
         {registerKey(14), registerKey(7)},
         {7},
         1,
         {"✅ HotKey registrata: ⇧+⌘+E", "✅ HotKey registrata: ⇧+⌘+keyCode=7"}},
        {"unregister", {registerKey(14), unregister}, {}, 0, {"✅ HotKey registrata: ⇧+⌘+E"}},
        {"unregister twice",
         {registerKey(14), unregister, unregister},
         {},
         0,
         {"✅ HotKey registrata: ⇧+⌘+E"}},
        {"unregister before any register", {unregister}, {}, 0, {}},
        {"destruction unregisters", {registerKey(14), destroy}, {}, 0, {"✅ HotKey registrata: ⇧+⌘+E"}},
        {"a refused registration leaves nothing",
         {refuseRegistrations(10), registerKey(14)},
         {},
         0,
         {refused}},
        {"a refused registration drops the earlier one",
         {registerKey(14), refuseRegistrations(10), registerKey(7)},
         {},
         0,
         {"✅ HotKey registrata: ⇧+⌘+E", refused}},
        {"a refused handler takes the registration back",
         {refuseHandlers(-3), registerKey(14)},
         {},
         0,
         {"❌ InstallEventHandler fallito (status=-3). Unregister hotkey per coerenza."}},
        {"registering again after a refusal",
         {refuseRegistrations(10), registerKey(14), refuseRegistrations(GlobalHotkeys::ok), registerKey(14)},
         {14},
         1,
         {refused, "✅ HotKey registrata: ⇧+⌘+E"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedLog log;
        auto layer = std::make_shared<FakeGlobalHotkeys>();
        std::optional<GlobalHotkey> hotkey(std::in_place, layer);
        for (const auto& step : c.steps)
            step(hotkey, *layer);
        std::vector<std::uint32_t> keys;
        for (const auto& r : layer->registrations()) {
            keys.push_back(r.keyCode);
            EXPECT_EQ(r.id.signature, GlobalHotkey::signature);
            EXPECT_EQ(r.id.id, hotkey->hotKeyID());
            EXPECT_EQ(r.modifiers, commandShift);
        }
        EXPECT_EQ(keys, c.registeredKeys);
        EXPECT_EQ(layer->handlers(), c.handlers);
        EXPECT_EQ(messages(log), c.log);
    }
}

TEST(GlobalHotkey, APressRunsOnlyItsOwnActionLaterOnTheMainQueue) {
    auto layer = std::make_shared<FakeGlobalHotkeys>();
    std::vector<std::string> ran;
    GlobalHotkey e(layer), x(layer);
    e.onTriggered = [&] { ran.push_back("E"); };
    e.registerHotkey(HotkeyKey::e, commandShift);
    x.registerHotkey(HotkeyKey::x, commandShift);
    // Set after registering, as the owner may.
    x.onTriggered = [&] { ran.push_back("X"); };

    ASSERT_TRUE(layer->press(HotkeyKey::x, commandShift));
    EXPECT_THAT(ran, IsEmpty()) << "the action ran inside the event handler";
    drainMain();
    EXPECT_THAT(ran, ElementsAre("X"));

    ASSERT_TRUE(layer->press(HotkeyKey::e, commandShift));
    drainMain();
    EXPECT_THAT(ran, ElementsAre("X", "E"));
}

TEST(GlobalHotkey, APressWithoutActionOrOwnerDoesNothing) {
    auto layer = std::make_shared<FakeGlobalHotkeys>();
    std::optional<GlobalHotkey> hotkey(std::in_place, layer);
    hotkey->registerHotkey();
    ASSERT_TRUE(layer->press(HotkeyKey::e, commandShift));
    drainMain();

    int ran = 0;
    hotkey->onTriggered = [&] { ++ran; };
    ASSERT_TRUE(layer->press(HotkeyKey::e, commandShift));
    hotkey.reset();
    drainMain();
    EXPECT_EQ(ran, 0) << "the action of a destroyed hotkey ran";
}

TEST(GlobalHotkey, AnActionMayEndItsOwnHotkey) {
    auto layer = std::make_shared<FakeGlobalHotkeys>();
    std::optional<GlobalHotkey> hotkey(std::in_place, layer);
    int ran = 0;
    std::string kept = "still here";
    hotkey->onTriggered = [&, kept] {
        hotkey.reset();
        ++ran;
        EXPECT_EQ(kept, "still here");
    };
    hotkey->registerHotkey();
    layer->press(HotkeyKey::e, commandShift);
    drainMain();
    EXPECT_EQ(ran, 1);
    EXPECT_THAT(layer->registrations(), IsEmpty());
}

// A test X server and a second client typing on it, the hotkeys on the
// process's main queue.
class GlobalHotkeyOnX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!server_.running()) GTEST_SKIP() << server_.failure();
        keyboard_ = std::make_unique<TestKeyboard>(server_.name());
        ASSERT_TRUE(keyboard_->connected());
        layer_ = GlobalHotkeys::x11(MainQueue::shared(), server_.name());
    }

    TestXServer server_{TestXServer::Kind::xvfb};
    std::unique_ptr<TestKeyboard> keyboard_;
    std::shared_ptr<GlobalHotkeys> layer_;
};

TEST_F(GlobalHotkeyOnX11, SuperShiftERunsTheActionOnceOnTheMainQueueWithNumLockOffOrOn) {
    const auto [super, superKey] = keyboard_->modifier(TestKeyboard::superL);
    const auto [numLockBit, numLockKey] = keyboard_->modifier(TestKeyboard::numLock);
    const xcb_keycode_t shiftKey = keyboard_->keyOf(TestKeyboard::shiftL);
    const xcb_keycode_t eKey = keyboard_->keyOf('e');
    ASSERT_NE(super, 0) << "no Super modifier in the server's map";
    ASSERT_NE(numLockBit, 0) << "no NumLock modifier in the server's map";

    GlobalHotkey hotkey(layer_);
    int ran = 0;
    bool onMainQueue = false;
    hotkey.onTriggered = [&] {
        ++ran;
        onMainQueue = MainQueue::shared().isCurrent();
    };
    hotkey.registerHotkey(HotkeyKey::e, commandShift);

    for (bool numLock : {false, true}) {
        SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
        if (numLock) keyboard_->chord({numLockKey});
        ASSERT_EQ((keyboard_->state() & numLockBit) != 0, numLock);
        ran = 0;
        keyboard_->chord({superKey, shiftKey, eKey});
        EXPECT_TRUE(MainQueue::shared().runUntil([&] { return ran > 0; }, 3s));
        MainQueue::shared().runUntil([] { return false; }, 200ms);
        EXPECT_EQ(ran, 1);
        EXPECT_TRUE(onMainQueue);
    }
}

TEST_F(GlobalHotkeyOnX11, AShortcutHeldByAnotherApplicationIsOnlyLogged) {
    const auto [super, superKey] = keyboard_->modifier(TestKeyboard::superL);
    ASSERT_TRUE(
        keyboard_->hold(keyboard_->keyOf('e'), static_cast<std::uint16_t>(super | XCB_MOD_MASK_SHIFT)));
    CapturedLog log;
    GlobalHotkey hotkey(layer_);
    hotkey.registerHotkey(HotkeyKey::e, commandShift);
    EXPECT_THAT(
        messages(log),
        ElementsAre("❌ RegisterEventHotKey fallito (status=10). La scorciatoia non sarà disponibile."));
}

TEST(GlobalHotkeyInWayland, TheShortcutIsNotAvailable) {
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    CapturedLog log;
    GlobalHotkey hotkey(GlobalHotkeys::forSession(MainQueue::shared()));
    hotkey.registerHotkey();
    EXPECT_THAT(messages(log), ElementsAre("❌ RegisterEventHotKey fallito (status=" +
                                           std::to_string(GlobalHotkeys::waylandSession) +
                                           "). La scorciatoia non sarà disponibile."));
}

} // namespace
