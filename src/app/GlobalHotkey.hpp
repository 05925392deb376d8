#pragma once

#include "platform/hotkeys/GlobalHotkeys.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {

// One keyboard shortcut that works while any other application is in
// front. Its action runs on the main queue after the press was handled.
// Register, unregister and destroy it on the main thread.
class GlobalHotkey {
  public:
    // "KZHS"
    static constexpr std::uint32_t signature = 0x4B5A4853;

    // Unregistered, with the next identifier of the process (1, 2, ...).
    explicit GlobalHotkey(std::shared_ptr<GlobalHotkeys> layer = GlobalHotkeys::application());
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    // Replaces any earlier registration of this object. A refusal is only
    // logged: the object stays unregistered.
    void registerHotkey(std::uint32_t keyCode = HotkeyKey::e,
                        std::uint32_t modifiers = HotkeyModifier::command | HotkeyModifier::shift);
    // Nothing when not registered.
    void unregister();

    std::uint32_t hotKeyID() const { return hotKeyID_; }

    // "⇧+⌘+E": the modifiers' symbols in a fixed order, then the key.
    static std::string description(std::uint32_t keyCode, std::uint32_t modifiers);

    std::function<void()> onTriggered;

  private:
    std::unique_ptr<GlobalHotkeys::Token> hotKeyRef_;
    std::unique_ptr<GlobalHotkeys::Token> eventHandler_;
    std::uint32_t hotKeyID_;
    std::shared_ptr<GlobalHotkeys> layer_;
    // What the installed handler and the queued actions hold instead of
    // this object, which may be gone by the time they run.
    std::shared_ptr<GlobalHotkey*> self_;
};

} // namespace orvanto
