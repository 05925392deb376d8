#pragma once

// For tests only: a second client of a test X server that types on its
// keyboard with XTest, reads its modifier map, holds shortcuts as another
// application would and changes the keyboard map. Links
// orvanto_hotkeys_testing.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace orvanto {

class TestKeyboard {
  public:
    static constexpr xcb_keysym_t superL = 0xffeb;
    static constexpr xcb_keysym_t shiftL = 0xffe1;
    static constexpr xcb_keysym_t numLock = 0xff7f;

    explicit TestKeyboard(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        read();
    }
    ~TestKeyboard() { xcb_disconnect(c_); }
    TestKeyboard(const TestKeyboard&) = delete;
    TestKeyboard& operator=(const TestKeyboard&) = delete;

    bool connected() const { return !xcb_connection_has_error(c_) && !symbols_.empty(); }

    // The first key that types `symbol`, plain or shifted; 0 when none does.
    xcb_keycode_t keyOf(xcb_keysym_t symbol) const {
        for (std::size_t key = 0; perKey_ && key < symbols_.size() / perKey_; ++key)
            for (std::size_t level = 0; level < 2 && level < perKey_; ++level)
                if (symbols_[key * perKey_ + level] == symbol)
                    return static_cast<xcb_keycode_t>(first_ + key);
        return 0;
    }

    // The modifier bit that `symbol`'s key sets in the server's modifier
    // map, and a key of that bit's row that types it; {0, 0} when none.
    std::pair<std::uint16_t, xcb_keycode_t> modifier(xcb_keysym_t symbol) const {
        xcb_keycode_t wanted = keyOf(symbol);
        for (std::size_t bit = 0; bit < 8; ++bit)
            for (xcb_keycode_t key : rows_[bit])
                if (key == wanted) return {static_cast<std::uint16_t>(1u << bit), key};
        return {0, 0};
    }

    // Presses the keys in order and releases them in reverse, then waits
    // until the server has handled it all. The first press waits a few
    // milliseconds in the server, as fingers do: a press stamped with the
    // same millisecond as the release of its key is how X tells a repeat.
    void chord(std::initializer_list<xcb_keycode_t> keys) {
        std::uint32_t delay = 5;
        for (xcb_keycode_t key : keys) {
            xcb_test_fake_input(c_, XCB_KEY_PRESS, key, delay, root_, 0, 0, 0);
            delay = 0;
        }
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            xcb_test_fake_input(c_, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
    }

    // Presses or releases one key, and waits until the server has it.
    void press(xcb_keycode_t key) { fake(XCB_KEY_PRESS, key); }
    void release(xcb_keycode_t key) { fake(XCB_KEY_RELEASE, key); }

    // Whether the server repeats `key` while it is held.
    bool repeats(xcb_keycode_t key) {
        auto* reply = xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr);
        const bool on = reply && reply->global_auto_repeat && (reply->auto_repeats[key / 8] & (1u << (key % 8)));
        std::free(reply);
        return on;
    }

    // The modifiers and locks in force now.
    std::uint16_t state() {
        std::uint16_t mask = 0;
        if (auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr)) {
            mask = reply->mask;
            std::free(reply);
        }
        return mask;
    }

    // Grabs a shortcut for this client; false when the server refuses.
    bool hold(xcb_keycode_t key, std::uint16_t modifiers) {
        auto cookie =
            xcb_grab_key_checked(c_, 1, root_, modifiers, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        std::free(error);
        return !error;
    }

    // Makes `key` type `symbol` (plain and shifted), as a change of layout
    // does; every client is told of the new map.
    void remap(xcb_keycode_t key, xcb_keysym_t plain, xcb_keysym_t shifted) {
        std::vector<xcb_keysym_t> row(perKey_, 0);
        row[0] = plain;
        if (perKey_ > 1) row[1] = shifted;
        xcb_change_keyboard_mapping(c_, 1, key, perKey_, row.data());
        sync();
        read();
    }

    // A key that types nothing, for remap.
    xcb_keycode_t unusedKey() const {
        if (perKey_ == 0) return 0;
        for (std::size_t key = symbols_.size() / perKey_; key-- > 1;) {
            bool empty = true;
            for (std::size_t level = 0; level < perKey_; ++level)
                empty = empty && symbols_[key * perKey_ + level] == 0;
            if (empty) return static_cast<xcb_keycode_t>(first_ + key);
        }
        return 0;
    }

  private:
    void fake(std::uint8_t type, xcb_keycode_t key) {
        xcb_test_fake_input(c_, type, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
    }

    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    void read() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        first_ = setup->min_keycode;
        auto* keys = xcb_get_keyboard_mapping_reply(
            c_,
            xcb_get_keyboard_mapping(c_, first_, static_cast<std::uint8_t>(setup->max_keycode - first_ + 1)),
            nullptr);
        auto* modifiers = xcb_get_modifier_mapping_reply(c_, xcb_get_modifier_mapping(c_), nullptr);
        if (keys && modifiers) {
            perKey_ = keys->keysyms_per_keycode;
            const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(keys);
            symbols_.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(keys));
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers);
            for (std::size_t bit = 0; bit < 8; ++bit) {
                rows_[bit].clear();
                for (std::size_t k = 0; k < modifiers->keycodes_per_modifier; ++k)
                    if (codes[bit * modifiers->keycodes_per_modifier + k])
                        rows_[bit].push_back(codes[bit * modifiers->keycodes_per_modifier + k]);
            }
        }
        std::free(keys);
        std::free(modifiers);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_keycode_t first_ = 0;
    std::uint8_t perKey_ = 0;
    std::vector<xcb_keysym_t> symbols_;
    std::vector<xcb_keycode_t> rows_[8];
};

} // namespace orvanto
