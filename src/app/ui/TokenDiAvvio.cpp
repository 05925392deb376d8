#include "app/ui/TokenDiAvvio.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvanto {
namespace {

xcb_atom_t atomo(xcb_connection_t* connection, const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// The startup-notification message that ends a launch, in 20-byte client
// messages to the root window, its NUL included.
void inviaFineAvvio(xcb_connection_t* connection, xcb_window_t root, const std::string& token) {
    std::string message = "remove: ID=\"";
    for (char c : token) {
        if (c == '"' || c == '\\') message.push_back('\\');
        message.push_back(c);
    }
    message += "\"";
    message.push_back('\0');
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = root;
    const xcb_atom_t begin = atomo(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atomo(connection, "_NET_STARTUP_INFO");
    for (std::size_t sent = 0; sent < message.size(); sent += 20) {
        event.type = sent == 0 ? begin : more;
        std::memset(event.data.data8, 0, sizeof event.data.data8);
        std::memcpy(event.data.data8, message.data() + sent, std::min<std::size_t>(20, message.size() - sent));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

} // namespace

void applicaTokenDiAvvio(const std::string& token) {
    // A startup id is printable text; anything else is not a launcher's.
    if (token.empty() ||
        std::any_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11) return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t startupId = atomo(connection, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = atomo(connection, "UTF8_STRING");
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), startupId,
                            utf8, 8, static_cast<std::uint32_t>(token.size()), token.data());
        window->raise();
        window->activateWindow();
    }
    inviaFineAvvio(connection, xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root, token);
    xcb_flush(connection);
}

} // namespace orvanto
