#include "foundation/PermessoRegistrazione.hpp"

#include <xcb/xcb.h>

namespace orvanto::PermessoRegistrazione {

bool verifica() {
    // A DISPLAY that is set but names no running server cannot be recorded.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

bool richiedi() {
    return verifica();
}

} // namespace orvanto::PermessoRegistrazione
