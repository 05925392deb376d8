#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvanto {

// Key positions between two keyboards. The wire names a key by the Mac's
// virtual key code (ANSI, ISO and JIS keys); X names positions by XKB key
// names (0 is AC01, the key right of Caps Lock; 56 is LFSH), and each
// server's keymap gives the keycode at that position. The receiving
// computer's layout decides the character.
class WireKeyCodes {
public:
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
                                                  const std::string& model = "pc105",
                                                  const std::string& rules = "evdev");

    ~WireKeyCodes();

    // By the current keymap; no allocation, any thread.
    std::optional<std::uint8_t> keycode(std::uint16_t wire) const;
    std::optional<std::uint16_t> wireCode(std::uint8_t keycode) const;

    struct State;

private:
    explicit WireKeyCodes(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace orvanto
