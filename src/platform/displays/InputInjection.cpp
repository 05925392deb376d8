#include "platform/displays/InputInjection.hpp"

#include "platform/displays/X11DisplayQuery.hpp"

#include <cstring>

namespace orvanto::InputInjection {

bool available(const std::string& display) {
    X11DisplayQuery::Connection connection;
    try {
        connection = X11DisplayQuery::connect(display, nullptr);
    } catch (const DisplaysError&) {
        return false;
    }
    static constexpr char nome[] = "XTEST";
    X11DisplayQuery::Reply<xcb_query_extension_reply_t> risposta(xcb_query_extension_reply(
        connection.get(), xcb_query_extension(connection.get(), std::strlen(nome), nome), nullptr));
    return risposta && risposta->present;
}

} // namespace orvanto::InputInjection
