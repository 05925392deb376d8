#include "platform/input/X11InputSupport.hpp"

#include <cstdlib>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace orvanto::InputSupport {

namespace {

template <class Reply>
struct Owned {
    Reply* reply;
    ~Owned() { std::free(reply); }
};

// xcb closes a connection that sends a request of an absent extension.
bool present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present;
}

} // namespace

Missing missingOn(xcb_connection_t* c) {
    if (!c || xcb_connection_has_error(c))
        return Missing::server;
    if (!present(c, &xcb_test_id))
        return xcb_connection_has_error(c) ? Missing::server : Missing::xtest;
    if (!present(c, &xcb_input_id))
        return xcb_connection_has_error(c) ? Missing::server : Missing::xinput;
    if (!present(c, &xcb_xfixes_id))
        return xcb_connection_has_error(c) ? Missing::server : Missing::xfixes;
    Owned xtest{xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr)};
    if (!xtest.reply)
        return xcb_connection_has_error(c) ? Missing::server : Missing::xtest;
    Owned xinput{xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)};
    if (!xinput.reply || xinput.reply->major_version < 2 ||
        (xinput.reply->major_version == 2 && xinput.reply->minor_version < 2))
        return xcb_connection_has_error(c) ? Missing::server : Missing::xinput;
    Owned xfixes{xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr)};
    if (!xfixes.reply || xfixes.reply->major_version < 4)
        return xcb_connection_has_error(c) ? Missing::server : Missing::xfixes;
    return Missing::nothing;
}

} // namespace orvanto::InputSupport
