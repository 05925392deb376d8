#pragma once

// For tests only: a window on a test X server whose pointer shape the test
// sets from premultiplied ARGB pixels (RENDER cursors), and pointer moves
// made as a device would make them (XTEST).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace orvanto {

class TestCursorWindow {
  public:
    TestCursorWindow(const std::string& server, int x, int y, int width, int height) {
        connection_ = xcb_connect(server.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        sync();
        format_ = argbFormat();
    }
    ~TestCursorWindow() {
        if (cursor_) xcb_free_cursor(connection_, cursor_);
        xcb_disconnect(connection_);
    }
    TestCursorWindow(const TestCursorWindow&) = delete;
    TestCursorWindow& operator=(const TestCursorWindow&) = delete;

    // Whether the server has what the window needs (RENDER with ARGB32, XTEST).
    bool usable() const {
        const auto* xtest = xcb_get_extension_data(connection_, &xcb_test_id);
        return !xcb_connection_has_error(connection_) && format_ != 0 && xtest && xtest->present;
    }

    // Makes `argb` (premultiplied, width × height) the window's pointer shape.
    void setCursor(int width, int height, int hotX, int hotY, const std::vector<std::uint32_t>& argb) {
        auto* c = connection_;
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, pixmap, root_, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
        xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmap, 0, nullptr);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, 0, 0, 32,
                      static_cast<std::uint32_t>(argb.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(argb.data()));
        xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_picture(c, picture, pixmap, format_, 0, nullptr);
        xcb_cursor_t cursor = xcb_generate_id(c);
        xcb_render_create_cursor(c, cursor, picture, static_cast<std::uint16_t>(hotX),
                                 static_cast<std::uint16_t>(hotY));
        xcb_change_window_attributes(c, window_, XCB_CW_CURSOR, &cursor);
        xcb_render_free_picture(c, picture);
        xcb_free_gc(c, gc);
        xcb_free_pixmap(c, pixmap);
        if (cursor_) xcb_free_cursor(c, cursor_);
        cursor_ = cursor;
        sync();
    }

    // Moves the pointer to root coordinates through the XTEST device.
    void movePointer(int x, int y) {
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        sync();
    }

    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

  private:
    xcb_render_pictformat_t argbFormat() {
        auto* c = connection_;
        const auto* render = xcb_get_extension_data(c, &xcb_render_id);
        if (!render || !render->present) return 0;
        std::free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
        auto* formats = xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
        if (!formats) return 0;
        xcb_render_pictformat_t found = 0;
        for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem > 0;
             xcb_render_pictforminfo_next(&it)) {
            const auto& f = *it.data;
            if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_mask == 0xFF &&
                f.direct.alpha_shift == 24 && f.direct.red_shift == 16 && f.direct.green_shift == 8 &&
                f.direct.blue_shift == 0)
                found = f.id;
        }
        std::free(formats);
        return found;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_cursor_t cursor_ = 0;
    xcb_render_pictformat_t format_ = 0;
};

} // namespace orvanto
