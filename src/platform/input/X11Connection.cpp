#include "platform/input/X11Connection.hpp"

#include <cstring>

namespace orvanto {

X11Connection::X11Connection(const std::string& name) {
    int screen = 0;
    c_ = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen);
    if (xcb_connection_has_error(c_))
        return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == screen)
            root_ = it.data->root;
}

X11Connection::~X11Connection() {
    xcb_disconnect(c_);
}

bool X11Connection::broken() const {
    return xcb_connection_has_error(c_) || root_ == 0;
}

bool X11Connection::has(xcb_extension_t* extension) const {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c_, extension);
    return data && data->present;
}

void X11Connection::sync() const {
    Reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void X11Connection::dropQueuedEvents() const {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c_))
        std::free(event);
}

xcb_atom_t X11Connection::atom(const char* name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
}

X11Connection* LazyConnection::get(bool* renewed) {
    const bool renew = !connection_ || connection_->broken();
    if (renew)
        connection_ = std::make_unique<X11Connection>(name_);
    if (renewed)
        *renewed = renew;
    return connection_->broken() ? nullptr : connection_.get();
}

} // namespace orvanto
