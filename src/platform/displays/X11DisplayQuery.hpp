#pragma once

// For the X11 backends of the platform layers only: it brings in xcb.

#include "platform/displays/Displays.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orvanto::X11DisplayQuery {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Throws DisplaysError naming the server when it cannot be reached.
Connection connect(const std::string& name, int* screenNumber);
xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber);
// The enabled monitors, mirror sets filled. Throws DisplaysError.
std::vector<DisplayInfo> query(xcb_connection_t* connection, xcb_window_t root);
// How the server is named in messages.
std::string serverName(const std::string& name);

} // namespace orvanto::X11DisplayQuery
