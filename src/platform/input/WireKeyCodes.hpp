#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanto {

// Keys between two keyboards. The wire names a key by the Mac's virtual key
// code (ANSI, ISO and JIS keys). A key that does a job of its own, whatever
// the layout (a modifier, a lock, Escape, the editing and arrow keys), goes
// as that job wherever its keymap put it: with Caps Lock made a Control it is
// Control, and it is pressed on the other side as the key that is Control
// there. Every other key goes as its position: X names positions by XKB key
// names (0 is AC01, the key right of Caps Lock; 56 is LFSH), each server's
// keymap gives the keycode at that position, and the receiving computer's
// layout decides the character.
class WireKeyCodes {
public:
    // The locks, whose state travels rather than their presses.
    static constexpr std::uint16_t capsLock = 57, numLock = 71;

    struct Entry {
        std::uint16_t wire;
        std::string_view keyName;
    };

    // Every wire code with a position, in wire order.
    static std::span<const Entry> table();
    static std::optional<std::string_view> keyName(std::uint16_t wire);
    // By canonical name; the table holds no alias.
    static std::optional<std::uint16_t> wireOf(std::string_view keyName);

    // The keymap of the X server named by `name` (DISPLAY when empty), read
    // again on every XKB map change, on inputQueue(). Null when the server
    // cannot be reached.
    static std::shared_ptr<WireKeyCodes> x11(std::string name = {});
    // A keymap compiled from xkeyboard-config names (rules "evdev", model
    // "pc105", layout "us"), no server needed; null when they do not compile.
    static std::shared_ptr<WireKeyCodes> compiled(const std::string& layout, const std::string& variant = {},
                                                  const std::string& options = {},
                                                  const std::string& model = "pc105",
                                                  const std::string& rules = "evdev");

    ~WireKeyCodes();

    // By the current keymap; no allocation, any thread.
    // The key that does here what the wire code means; none when no key
    // does that job here (Caps Lock on a keymap that made it a Control).
    std::optional<std::uint8_t> keycode(std::uint16_t wire) const;
    // What a key of this keymap is on the wire; none for a key the wire has
    // no code for (media keys, a Caps Lock made a layout switch).
    std::optional<std::uint16_t> wireCode(std::uint8_t keycode) const;
    // X's modifier mask that the lock of `wire` (capsLock, numLock) turns
    // here; 0 for other codes and for a lock no key turns.
    std::uint16_t lockMask(std::uint16_t wire) const;

    struct State;

private:
    explicit WireKeyCodes(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace orvanto
