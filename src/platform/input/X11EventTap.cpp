#include "platform/input/EventTap.hpp"

#include "platform/input/X11Connection.hpp"

#include <mutex>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

namespace orvanto {

namespace {

class X11EventTap final : public EventTap {
public:
    explicit X11EventTap(std::string name) : connection_(std::move(name)) {}

    std::optional<PointerState> pointer() override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection)
            return std::nullopt;
        auto* c = connection->get();
        Reply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, connection->root()), nullptr));
        // The keyboard grab sends our window the keys; nobody reads them.
        connection->dropQueuedEvents();
        if (!reply)
            return std::nullopt;
        return PointerState{reply->root_x, reply->root_y, reply->mask};
    }

    bool grab() override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection || grabbed_)
            return grabbed_;
        auto* c = connection->get();
        if (!cover(*connection))
            return false;
        Reply<xcb_grab_pointer_reply_t> pointer(xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(c, 0, window_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                             XCB_CURRENT_TIME),
            nullptr));
        const bool pointerHeld = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
        Reply<xcb_grab_keyboard_reply_t> keyboard;
        if (pointerHeld)
            keyboard.reset(xcb_grab_keyboard_reply(
                c, xcb_grab_keyboard(c, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr));
        grabbed_ = pointerHeld && keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
        if (!grabbed_) {
            if (pointerHeld)
                xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            xcb_unmap_window(c, window_);
            connection->sync();
        }
        connection->dropQueuedEvents();
        return grabbed_;
    }

    bool passOn(std::uint8_t keycode) override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection || !grabbed_ || !connection->has(&xcb_test_id))
            return true;
        auto* c = connection->get();
        // XTest's events are handled at once, in order: the other client's
        // grab that the press starts has ended when our grab comes.
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        Reply<xcb_grab_keyboard_reply_t> keyboard(xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        if (!keyboard || keyboard->status != XCB_GRAB_STATUS_SUCCESS) {
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            xcb_unmap_window(c, window_);
            connection->sync();
            grabbed_ = false;
        }
        connection->dropQueuedEvents();
        return grabbed_;
    }

    void release() override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection || !grabbed_)
            return;
        auto* c = connection->get();
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_unmap_window(c, window_);
        connection->sync();
        connection->dropQueuedEvents();
        grabbed_ = false;
    }

    void hideCursor() override { setCursorHidden(true); }
    void showCursor() override { setCursorHidden(false); }

    void warp(std::int32_t x, std::int32_t y) override {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection)
            return;
        xcb_warp_pointer(connection->get(), XCB_NONE, connection->root(), 0, 0, 0, 0, coordinate16(x), coordinate16(y));
        xcb_flush(connection->get());
    }

private:
    // The connection, made again (with a new window, nothing grabbed or
    // hidden) when the server was lost.
    X11Connection* ready() {
        bool renewed = false;
        auto* connection = connection_.get(&renewed);
        if (renewed) {
            window_ = XCB_NONE;
            grabbed_ = false;
            hidden_ = false;
            xfixes_ = false;
            if (connection && connection->has(&xcb_xfixes_id)) {
                auto* c = connection->get();
                // XFIXES answers requests of the version the client asked for.
                Reply<xcb_xfixes_query_version_reply_t> version(
                    xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
                xfixes_ = version && version->major_version >= 4;
            }
        }
        return connection;
    }

    // Our window over the whole root, on top of everything, mapped.
    bool cover(const X11Connection& connection) {
        auto* c = connection.get();
        Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, connection.root()), nullptr));
        if (!root)
            return false;
        if (window_ == XCB_NONE) {
            window_ = xcb_generate_id(c);
            // Override-redirect: no window manager frames, moves or hides it.
            const std::uint32_t values[] = {1};
            xcb_create_window(c, 0, window_, connection.root(), 0, 0, root->width, root->height, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        }
        const std::uint32_t place[] = {0, 0, root->width, root->height, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, window_,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             place);
        xcb_map_window(c, window_);
        return true;
    }

    void setCursorHidden(bool hidden) {
        std::lock_guard lock(mutex_);
        auto* connection = ready();
        if (!connection || !xfixes_ || hidden_ == hidden)
            return;
        if (hidden)
            xcb_xfixes_hide_cursor(connection->get(), connection->root());
        else
            xcb_xfixes_show_cursor(connection->get(), connection->root());
        connection->sync();
        hidden_ = hidden;
    }

    std::mutex mutex_;
    LazyConnection connection_;
    xcb_window_t window_ = XCB_NONE;
    bool grabbed_ = false;
    bool hidden_ = false;
    bool xfixes_ = false;
};

} // namespace

std::shared_ptr<EventTap> EventTap::x11(std::string name) {
    return std::make_shared<X11EventTap>(std::move(name));
}

} // namespace orvanto
