#pragma once

// For tests only: whether the window manager of a test X server lets a window
// take the input focus from another client's focused window when its
// application asks for it (_NET_ACTIVE_WINDOW from the application, as Qt's
// activateWindow sends it). Settled with two windows of two clients of its
// own, the first given the focus as a user picks it. Empty when the manager
// lets it; else why not, for the tests that rely on it to skip with.

#include "support/TestClientWindow.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace orvanto {

inline std::string focusFromAnotherClientWithheld(const std::string& display) {
    using namespace std::chrono_literals;
    const auto within = [](const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    };
    xcb_connection_t* watcher = xcb_connect(display.c_str(), nullptr);
    const auto focus = [&] {
        auto* reply = xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr);
        const xcb_window_t window = reply ? reply->focus : static_cast<xcb_window_t>(XCB_NONE);
        std::free(reply);
        return window;
    };
    std::string withheld;
    {
        TestClientWindow first(display, 40, 400);
        TestClientWindow second(display, 700, 400);
        if (xcb_connection_has_error(watcher))
            withheld = "the X server " + display + " cannot be reached";
        else if (!within([&] { return first.framed() && second.framed(); }, 20s))
            withheld = "the window manager frames no window";
        else if (!first.activate(2) || !within([&] { return focus() == first.id(); }, 5s))
            withheld = "the window manager gives no window the focus the user picks";
        else if (!second.activate(1) || !within([&] { return focus() == second.id(); }, 5s))
            withheld = "the window manager keeps the focus on another client's window when an application "
                       "asks for it (focus-stealing prevention)";
    }
    xcb_disconnect(watcher);
    return withheld;
}

} // namespace orvanto
