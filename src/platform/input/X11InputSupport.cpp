#include "platform/input/X11InputSupport.hpp"

#include "platform/input/X11Connection.hpp"

#include <cstdlib>
#include <string_view>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace orvanto::InputSupport {

namespace {

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type && std::string_view(type) == "wayland") || (wayland && *wayland);
}

} // namespace

Missing missingOn(const X11Connection& connection) {
    if (waylandSession())
        return Missing::wayland;
    auto* c = connection.get();
    auto lacking = [&](Missing extension) { return connection.broken() ? Missing::server : extension; };
    if (connection.broken())
        return Missing::server;
    if (!connection.has(&xcb_test_id))
        return lacking(Missing::xtest);
    if (!connection.has(&xcb_input_id))
        return lacking(Missing::xinput);
    if (!connection.has(&xcb_xfixes_id))
        return lacking(Missing::xfixes);
    Reply<xcb_test_get_version_reply_t> xtest(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
    if (!xtest)
        return lacking(Missing::xtest);
    Reply<xcb_input_xi_query_version_reply_t> xinput(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
    if (!xinput || xinput->major_version < 2 || (xinput->major_version == 2 && xinput->minor_version < 2))
        return lacking(Missing::xinput);
    Reply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    if (!xfixes || xfixes->major_version < 4)
        return lacking(Missing::xfixes);
    return Missing::nothing;
}

} // namespace orvanto::InputSupport
