#pragma once

// For tests only: openbox managing a test X server, for windows that need a
// window manager (placement, full screen through _NET_WM_STATE). Stopped
// when the object goes. When it cannot start or does not take the screen
// within its time, running() is false and failure() says why.

#include "support/ChildProcess.hpp"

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
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t check = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(atom);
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

  private:
    ChildProcess child_;
    bool managing_ = false;
    std::string failure_;
};

} // namespace orvanto
