#include "platform/presence/X11ScreenSaverState.hpp"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orvanto::X11ScreenSaverState {

bool attivo(const std::string& display) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connessione(
        xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connessione.get())) return false;
    const auto* estensione = xcb_get_extension_data(connessione.get(), &xcb_screensaver_id);
    if (!estensione || !estensione->present) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connessione.get())).data->root;
    auto* info = xcb_screensaver_query_info_reply(connessione.get(),
                                                  xcb_screensaver_query_info(connessione.get(), root), nullptr);
    const bool acceso = info && info->state == XCB_SCREENSAVER_STATE_ON;
    std::free(info);
    return acceso;
}

} // namespace orvanto::X11ScreenSaverState
