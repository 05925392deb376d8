#pragma once

// For tests only: openbox managing a test X server, for windows that need a
// window manager (placement, full screen through _NET_WM_STATE). Stopped
// when the object goes. When it cannot start or does not take the screen
// within its time, running() is false and failure() says why.

#include "support/ChildProcess.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace orvanto {

class TestWindowManager {
  public:
    explicit TestWindowManager(const std::string& display) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection)) {
            failure_ = "the X server " + display + " cannot be reached";
            xcb_disconnect(connection);
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
        // A manager that ran before leaves its check behind: only ours counts.
        xcb_delete_property(connection, root, check);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

        child_ = spawnChild({"openbox", "--sm-disable"}, {"DISPLAY=" + display}, false, false);
        if (child_.pid < 0) {
            failure_ = "openbox cannot be started";
            xcb_disconnect(connection);
            return;
        }
        // The window manager has taken the screen once it names its check
        // window, which it does after taking the redirection of the root's
        // children.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!managing_ && std::chrono::steady_clock::now() < deadline) {
            auto* reply = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            managing_ = reply && xcb_get_property_value_length(reply) > 0;
            std::free(reply);
            if (!managing_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Openbox names its check window before it handles map requests: one
        // made in between is lost for good. A probe window, mapped again until
        // it is managed, shows the manager is ready.
        if (managing_) managing_ = probe(connection, root, deadline);
        xcb_disconnect(connection);
        if (!managing_) failure_ = "openbox did not take the screen within 20 s";
    }

    ~TestWindowManager() {
        if (child_.pid <= 0) return;
        ::kill(child_.pid, SIGTERM);
        waitForChild(child_.pid);
    }

    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    bool running() const { return managing_; }
    const std::string& failure() const { return failure_; }

    // Whether the manager lists `window` among its clients (_NET_CLIENT_LIST),
    // where other programs look for the windows on the desktop.
    static bool listed(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
        return listed(connection, root, atom(connection, "_NET_CLIENT_LIST"), window);
    }

    // Whether the manager stacks client window `upper` above `lower`
    // (_NET_CLIENT_LIST_STACKING, bottom to top); false when either is not
    // listed.
    static bool stackedAbove(const std::string& display, xcb_window_t upper, xcb_window_t lower) {
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        auto* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, root, atom(connection, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0,
                             1024),
            nullptr);
        int upperAt = -1, lowerAt = -1;
        if (reply) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i) {
                if (windows[i] == upper) upperAt = i;
                if (windows[i] == lower) lowerAt = i;
            }
        }
        std::free(reply);
        xcb_disconnect(connection);
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

  private:
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    static bool listed(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clients, xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clients, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        bool found = false;
        if (reply) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(windows, windows + count, window) != windows + count;
        }
        std::free(reply);
        return found;
    }

    // Maps a small window until the manager lists it, then destroys it and
    // waits until the manager has let it go, so no test meets it.
    static bool probe(xcb_connection_t* connection, xcb_window_t root,
                      std::chrono::steady_clock::time_point deadline) {
        const xcb_atom_t clients = atom(connection, "_NET_CLIENT_LIST");
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        bool managed = false;
        while (!managed && std::chrono::steady_clock::now() < deadline) {
            xcb_unmap_window(connection, window);
            xcb_map_window(connection, window);
            xcb_flush(connection);
            const auto again = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(1));
            while (!(managed = listed(connection, root, clients, window)) && std::chrono::steady_clock::now() < again)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
        while (managed && listed(connection, root, clients, window) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return managed && !listed(connection, root, clients, window);
    }

    ChildProcess child_;
    bool managing_ = false;
    std::string failure_;
};

} // namespace orvanto
