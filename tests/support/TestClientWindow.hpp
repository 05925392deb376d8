#pragma once

// For tests only: a small window of another application, on a connection of
// its own to a test X server, put by its user at a place of the screen (a
// position that window managers keep). Reads back where it is drawn.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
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

  private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t id_ = XCB_NONE;
    bool framed_ = false;
    std::chrono::steady_clock::time_point mapped_;
};

} // namespace orvanto
