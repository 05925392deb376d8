#pragma once

// A second client of an X server that looks at what another process shows:
// its windows, the pixels of a part of the screen (a GL window's pixels too,
// which Mesa's software rasteriser puts there), the frame number shown, and
// the pointer moved and clicked with XTest as a hand would.

#include "support/PaintedFrames.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace orvanto {

struct ShownWindow {
    xcb_window_t id = 0;
    PixelRect rect; // on the root window
    std::string name;
    std::string instance; // of WM_CLASS
};

class ScreenReader {
public:
    explicit ScreenReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
            root_ = screen->root;
            width_ = screen->width_in_pixels;
            height_ = screen->height_in_pixels;
        }
    }
    ~ScreenReader() {
        if (segment_) xcb_shm_detach(c_, segment_);
        if (shared_) ::shmdt(shared_);
        xcb_disconnect(c_);
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    bool connected() const { return root_ != 0; }
    PixelRect screen() const { return {0, 0, width_, height_}; }

    // The viewable windows, children of the root and theirs, in stacking order.
    std::vector<ShownWindow> windows() {
        std::vector<ShownWindow> found;
        walk(root_, found);
        return found;
    }
    // The largest viewable window whose class instance is `instance`.
    std::optional<ShownWindow> largest(const std::string& instance) {
        std::optional<ShownWindow> best;
        for (const auto& w : windows())
            if (w.instance == instance && (!best || w.rect.width * w.rect.height > best->rect.width * best->rect.height))
                best = w;
        return best;
    }

    // The screen's pixels inside `rect` (clipped to the screen); empty when
    // the server refuses.
    Picture grab(PixelRect rect) {
        Picture picture;
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(rect.x),
                              static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                              static_cast<std::uint16_t>(rect.height), ~0u),
            nullptr);
        if (!image) return picture;
        picture = Picture(rect.width, rect.height);
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = data[i] & 0xffffffu;
        std::free(image);
        return picture;
    }

    // The same through MIT-SHM, for a watcher that polls often (a band of up
    // to 256 screen-wide rows); a plain request where shared memory is missing.
    Picture grabShared(PixelRect rect) {
        const std::size_t bytes = static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 4;
        if (!shared_ && !attach(bytes)) return grab(rect);
        if (bytes > sharedBytes_) return grab(rect);
        auto* reply = xcb_shm_get_image_reply(
            c_, xcb_shm_get_image(c_, root_, static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                                  static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height), ~0u,
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        Picture picture;
        if (!reply) return picture;
        std::free(reply);
        picture = Picture(rect.width, rect.height);
        const auto* data = static_cast<const std::uint32_t*>(shared_);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = data[i] & 0xffffffu;
        return picture;
    }

    void movePointer(int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        roundTrip();
    }
    void click(int x, int y, std::uint8_t button = 1) {
        movePointer(x, y);
        // The pointer's arrival before the press, as a hand gives it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root_, 0, 0, 0);
        roundTrip();
    }

private:
    bool attach(std::size_t bytes) {
        auto* version = xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
        const bool present = version != nullptr;
        std::free(version);
        if (!present) return false;
        bytes = std::max<std::size_t>(bytes, static_cast<std::size_t>(width_) * 256 * 4);
        const int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* address = ::shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            ::shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        segment_ = xcb_generate_id(c_);
        xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, segment_, static_cast<std::uint32_t>(id), 0));
        ::shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            ::shmdt(address);
            segment_ = 0;
            return false;
        }
        shared_ = address;
        sharedBytes_ = bytes;
        return true;
    }

    void roundTrip() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }
    std::string property(xcb_window_t w, xcb_atom_t what) {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, what, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string text;
        if (reply)
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }
    void walk(xcb_window_t parent, std::vector<ShownWindow>& found) {
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        for (xcb_window_t child : list) {
            auto* attributes = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, child), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable) continue;
            ShownWindow w;
            w.id = child;
            auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, child), nullptr);
            auto* place = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, child, root_, 0, 0), nullptr);
            if (geometry && place) w.rect = {place->dst_x, place->dst_y, geometry->width, geometry->height};
            std::free(geometry);
            std::free(place);
            w.name = property(child, atom("_NET_WM_NAME"));
            if (w.name.empty()) w.name = property(child, XCB_ATOM_WM_NAME);
            const std::string wmClass = property(child, XCB_ATOM_WM_CLASS);
            w.instance = wmClass.substr(0, wmClass.find('\0'));
            found.push_back(w);
            walk(child, found);
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    int width_ = 0, height_ = 0;
    xcb_shm_seg_t segment_ = 0;
    void* shared_ = nullptr;
    std::size_t sharedBytes_ = 0;
};

} // namespace orvanto
