#pragma once

// For tests only: a small window of another application, on a connection of
// its own to a test X server, put by its user at a place of the screen (a
// position that window managers keep). Reads back where it is drawn.

#include "support/TestWindowManager.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace orvanto {

class TestClientWindow {
  public:
    struct Rect {
        std::int32_t x = 0, y = 0, width = 0, height = 0;
        // Wholly inside `other`.
        bool inside(std::int32_t ox, std::int32_t oy, std::int32_t ow, std::int32_t oh) const {
            return width > 0 && x >= ox && y >= oy && x + width <= ox + ow && y + height <= oy + oh;
        }
    };

    TestClientWindow(const std::string& display, std::int32_t x, std::int32_t y)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        id_ = xcb_generate_id(c_);
        const std::uint32_t background[] = {screen->white_pixel};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id_, root_, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 240, 160, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, background);
        // WM_NORMAL_HINTS: position and size given by the user.
        std::uint32_t hints[18] = {1 | 2, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 240, 160};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        xcb_map_window(c_, id_);
        xcb_flush(c_);
        mapped_ = std::chrono::steady_clock::now();
    }
    ~TestClientWindow() { xcb_disconnect(c_); }
    TestClientWindow(const TestClientWindow&) = delete;
    TestClientWindow& operator=(const TestClientWindow&) = delete;

    // Where it is drawn on the root, its frame included.
    Rect frame() {
        Rect r;
        if (xcb_connection_has_error(c_)) return r;
        auto* corner = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id_, root_, 0, 0), nullptr);
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id_), nullptr);
        const char name[] = "_NET_FRAME_EXTENTS";
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, sizeof name - 1, name), nullptr);
        auto* property =
            atom ? xcb_get_property_reply(c_, xcb_get_property(c_, 0, id_, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr)
                 : nullptr;
        std::uint32_t extents[4] = {};
        if (property && xcb_get_property_value_length(property) == 16)
            std::memcpy(extents, xcb_get_property_value(property), 16);
        if (corner && geometry)
            r = {corner->dst_x - static_cast<std::int32_t>(extents[0]), corner->dst_y - static_cast<std::int32_t>(extents[2]),
                 static_cast<std::int32_t>(geometry->width + extents[0] + extents[1]),
                 static_cast<std::int32_t>(geometry->height + extents[2] + extents[3])};
        framed_ = extents[2] > 0;
        std::free(property);
        std::free(atom);
        std::free(geometry);
        std::free(corner);
        return r;
    }

    // The window manager has put its frame around it. An openbox still
    // starting lets early map requests go: asked again now and then.
    bool framed() {
        frame();
        if (!framed_ && std::chrono::steady_clock::now() - mapped_ > std::chrono::milliseconds(500)) {
            xcb_map_window(c_, id_);
            xcb_flush(c_);
            mapped_ = std::chrono::steady_clock::now();
        }
        return framed_;
    }

    // The window manager lists it among its clients; it may frame a window a
    // moment before.
    bool listed() { return TestWindowManager::listed(c_, root_, id_); }

    xcb_window_t id() const { return id_; }

    // Asks the window manager to make it active (_NET_ACTIVE_WINDOW), as an
    // application (source 1) or a pager acting for the user (source 2) does,
    // with the server's time now. False when that time is not learnt within 5 s.
    bool activate(std::uint32_t source) {
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(c_, id_, XCB_CW_EVENT_MASK, mask);
        // An empty append changes nothing but stamps a PropertyNotify with the time.
        const xcb_atom_t stamp = atom("_ORVANTO_TEST_TIME");
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, id_, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c_);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (time == XCB_CURRENT_TIME && std::chrono::steady_clock::now() < end) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                if (xcb_connection_has_error(c_)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->atom == stamp) time = notify->time;
            }
            std::free(event);
        }
        if (time == XCB_CURRENT_TIME) return false;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id_;
        message.type = atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = source;
        message.data.data32[1] = time;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
        return true;
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t id_ = XCB_NONE;
    bool framed_ = false;
    std::chrono::steady_clock::time_point mapped_;
};

} // namespace orvanto
