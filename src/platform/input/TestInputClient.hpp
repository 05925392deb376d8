#pragma once

// For tests only: another client of a test X server, as a user's other
// programs are. It types and moves through XTest, takes grabs as an open menu
// does, and reads what a focused window of its own receives, as characters of
// the server's keymap. Links orvanto_input_testing.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace orvanto {

class TestInputClient {
public:
    explicit TestInputClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~TestInputClient() {
        if (state_)
            xkb_state_unref(state_);
        if (keymap_)
            xkb_keymap_unref(keymap_);
        if (context_)
            xkb_context_unref(context_);
        xcb_disconnect(c_);
    }
    TestInputClient(const TestInputClient&) = delete;
    TestInputClient& operator=(const TestInputClient&) = delete;

    bool connected() const { return !xcb_connection_has_error(c_) && root_ != 0; }

    // Each waits until the server has handled it.
    void key(std::uint8_t keycode, bool down) { fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode); }
    void button(std::uint8_t button, bool down) { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button); }
    // A move by (dx, dy), as a mouse makes: a raw motion of those deltas.
    void moveBy(std::int16_t dx, std::int16_t dy) { fake(XCB_MOTION_NOTIFY, 1, dx, dy); }
    // A jump to (x, y), as a tablet makes.
    void moveTo(std::int16_t x, std::int16_t y) { fake(XCB_MOTION_NOTIFY, 0, x, y); }

    struct Pointer {
        std::int16_t x = 0, y = 0;
        std::uint16_t mask = 0;
    };
    Pointer pointer() {
        Pointer p;
        if (auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr)) {
            p = {r->root_x, r->root_y, r->mask};
            std::free(r);
        }
        return p;
    }

    // The keys the server holds down, by keycode.
    bool keyHeld(std::uint8_t keycode) {
        bool held = false;
        if (auto* r = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr)) {
            held = (r->keys[keycode / 8] >> (keycode % 8)) & 1;
            std::free(r);
        }
        return held;
    }

    // Grabs as a menu does, on a window of its own; true when granted.
    bool grabPointer() {
        ensureWindow();
        auto* r = xcb_grab_pointer_reply(c_,
                                         xcb_grab_pointer(c_, 0, window_, XCB_EVENT_MASK_BUTTON_PRESS,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                          XCB_NONE, XCB_CURRENT_TIME),
                                         nullptr);
        const bool granted = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
        return granted;
    }
    bool grabKeyboard() {
        ensureWindow();
        auto* r = xcb_grab_keyboard_reply(
            c_, xcb_grab_keyboard(c_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool granted = r && r->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(r);
        return granted;
    }
    void ungrab() {
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        sync();
    }

    // Shows its window, gives it the keyboard focus and reads the server's
    // keymap as it is now (call again after a change of layout).
    bool focus() {
        ensureWindow();
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
        sync();
        if (!context_)
            context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!xkbReady_)
            xkbReady_ = xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                                    nullptr, nullptr);
        if (!context_ || !xkbReady_)
            return false;
        if (state_)
            xkb_state_unref(state_);
        if (keymap_)
            xkb_keymap_unref(keymap_);
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c_);
        keymap_ = xkb_x11_keymap_new_from_device(context_, c_, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        state_ = keymap_ ? xkb_x11_state_new_from_device(keymap_, c_, device) : nullptr;
        return state_ != nullptr;
    }

    // The text of the next key press the focused window gets, with the
    // modifiers and group of that moment; none within the limit.
    std::optional<std::string> nextText(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (state_) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                std::optional<std::string> text;
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                    const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                    xkb_state_update_mask(state_, press->state & 0xff, 0, 0, 0, 0, (press->state >> 13) & 3);
                    char buffer[16] = {};
                    xkb_state_key_get_utf8(state_, press->detail, buffer, sizeof buffer);
                    text = buffer;
                }
                std::free(event);
                if (text)
                    return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(c_))
                return std::nullopt;
            pollfd watched{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&watched, 1, static_cast<int>(left.count()));
        }
        return std::nullopt;
    }

    void sync() {
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }
    xcb_window_t window() { return ensureWindow(); }

private:
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
        sync();
    }

    xcb_window_t ensureWindow() {
        if (window_)
            return window_;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, window_);
        sync();
        return window_;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    bool xkbReady_ = false;
};

} // namespace orvanto
