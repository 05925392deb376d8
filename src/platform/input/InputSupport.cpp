#include "platform/input/InputSupport.hpp"

#include "platform/input/X11InputSupport.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace orvanto::InputSupport {

namespace {

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type && std::string_view(type) == "wayland") || (wayland && *wayland);
}

} // namespace

Missing check(const std::string& display) {
    if (waylandSession())
        return Missing::wayland;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr), &xcb_disconnect);
    return missingOn(c.get());
}

} // namespace orvanto::InputSupport
