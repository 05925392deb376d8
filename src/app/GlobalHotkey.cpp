#include "app/GlobalHotkey.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <utility>

namespace orvanto {
namespace {

constexpr std::string_view tag = "GlobalHotkey";

std::uint32_t nextID() {
    static std::atomic<std::uint32_t> counter{1};
    std::uint32_t id = counter.fetch_add(1);
    // The counter cannot go past its top; two shortcuts never get near it.
    if (id == std::numeric_limits<std::uint32_t>::max()) std::abort();
    return id;
}

} // namespace

GlobalHotkey::GlobalHotkey(std::shared_ptr<GlobalHotkeys> layer)
    : hotKeyID_(nextID()), layer_(std::move(layer)), self_(std::make_shared<GlobalHotkey*>(this)) {}

GlobalHotkey::~GlobalHotkey() {
    unregister();
}

void GlobalHotkey::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers) {
    unregister();
    auto registered = layer_->registerHotKey(keyCode, modifiers, {signature, hotKeyID_});
    if (registered.status != GlobalHotkeys::ok || !registered.token) {
        Log::line(tag, "❌ RegisterEventHotKey fallito (status=" + std::to_string(registered.status) +
                           "). La scorciatoia non sarà disponibile.");
        return;
    }
    hotKeyRef_ = std::move(registered.token);

    // The press of another shortcut is left to the other handlers: the
    // identifier alone tells this object's presses apart.
    auto installed =
        layer_->installHandler([self = std::weak_ptr(self_)](const GlobalHotkeys::HotKeyID& pressed) {
            auto alive = self.lock();
            if (!alive || pressed.id != (*alive)->hotKeyID_) return false;
            MainQueue::shared().async([self] {
                auto still = self.lock();
                if (!still || !(*still)->onTriggered) return;
                // The action may unregister or destroy this object.
                auto action = (*still)->onTriggered;
                action();
            });
            return true;
        });
    if (installed.status != GlobalHotkeys::ok || !installed.token) {
        Log::line(tag, "❌ InstallEventHandler fallito (status=" + std::to_string(installed.status) +
                           "). Unregister hotkey per coerenza.");
        hotKeyRef_.reset();
        return;
    }
    eventHandler_ = std::move(installed.token);
    Log::line(tag, "✅ HotKey registrata: " + description(keyCode, modifiers));
}

void GlobalHotkey::unregister() {
    hotKeyRef_.reset();
    eventHandler_.reset();
}

std::string GlobalHotkey::description(std::uint32_t keyCode, std::uint32_t modifiers) {
    std::string text;
    auto add = [&text](std::string_view part) {
        if (!text.empty()) text += '+';
        text += part;
    };
    if (modifiers & HotkeyModifier::control) add("⌃");
    if (modifiers & HotkeyModifier::option) add("⌥");
    if (modifiers & HotkeyModifier::shift) add("⇧");
    if (modifiers & HotkeyModifier::command) add("⌘");
    switch (keyCode) {
    case HotkeyKey::s:
        add("S");
        break;
    case HotkeyKey::e:
        add("E");
        break;
    case HotkeyKey::r:
        add("R");
        break;
    case HotkeyKey::returnKey:
        add("↩");
        break;
    case HotkeyKey::m:
        add("M");
        break;
    case HotkeyKey::space:
        add("␣");
        break;
    default:
        add("keyCode=" + std::to_string(keyCode));
        break;
    }
    return text;
}

} // namespace orvanto
