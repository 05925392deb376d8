#include "app/ui/TokenDiAvvio.hpp"

#include "platform/displays/TestXServer.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <string>

using namespace orvanto;

namespace {

xcb_atom_t atomo(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

TEST(TokenDiAvvio, ShownWindowCarriesTheTokenAndTheLaunchFeedbackEnds) {
    TestXServer x(TestXServer::Kind::xvfb);
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    ::setenv("DISPLAY", x.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    // A client of its own watches the root window, as a launcher does.
    xcb_connection_t* watcher = xcb_connect(x.name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watcher));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(watcher)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watcher, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t begin = atomo(watcher, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atomo(watcher, "_NET_STARTUP_INFO");
    xcb_flush(watcher);

    int argc = 1;
    char name[] = "orvanto-test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget shown, hidden;
    shown.show();
    QApplication::processEvents();

    const std::string token = "orvanto-launcher \"2\"_TIME1234";
    applicaTokenDiAvvio(token);

    auto* reply = xcb_get_property_reply(
        watcher,
        xcb_get_property(watcher, 0, static_cast<xcb_window_t>(shown.winId()), atomo(watcher, "_NET_STARTUP_ID"),
                         atomo(watcher, "UTF8_STRING"), 0, 1024),
        nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(reply))),
              token);
    std::free(reply);

    std::string message;
    while (message.find('\0') == std::string::npos) {
        xcb_generic_event_t* event = xcb_wait_for_event(watcher);
        ASSERT_TRUE(event);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (client->type == begin) message.clear();
            if (client->type == begin || client->type == more)
                message.append(reinterpret_cast<const char*>(client->data.data8), 20);
        }
        std::free(event);
    }
    EXPECT_EQ(message.substr(0, message.find('\0')), R"(remove: ID="orvanto-launcher \"2\"_TIME1234")");
    xcb_disconnect(watcher);
}

TEST(TokenDiAvvio, TokenWithControlCharactersIsNotALaunchersAndIsLeftAlone) {
    TestXServer x(TestXServer::Kind::xvfb);
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    ::setenv("DISPLAY", x.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "orvanto-test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QWidget shown;
    shown.show();
    QApplication::processEvents();
    applicaTokenDiAvvio("id\nremove: ID=x");

    xcb_connection_t* reader = xcb_connect(x.name().c_str(), nullptr);
    auto* reply = xcb_get_property_reply(
        reader,
        xcb_get_property(reader, 0, static_cast<xcb_window_t>(shown.winId()), atomo(reader, "_NET_STARTUP_ID"),
                         XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    ASSERT_TRUE(reply);
    EXPECT_EQ(xcb_get_property_value_length(reply), 0);
    std::free(reply);
    xcb_disconnect(reader);
}
