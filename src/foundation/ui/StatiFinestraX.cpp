#include "foundation/ui/StatiFinestraX.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvanto {

namespace {

xcb_atom_t atomo(xcb_connection_t* connessione, const char* nome) {
    auto* risposta = xcb_intern_atom_reply(
        connessione, xcb_intern_atom(connessione, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome), nullptr);
    const xcb_atom_t trovato = risposta ? risposta->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(risposta);
    return trovato;
}

xcb_connection_t* connessioneX() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

void messaggio(xcb_connection_t* connessione, xcb_window_t id, const char* tipo, std::uint32_t a, std::uint32_t b,
               std::uint32_t c) {
    xcb_client_message_event_t evento{};
    evento.response_type = XCB_CLIENT_MESSAGE;
    evento.format = 32;
    evento.window = id;
    evento.type = atomo(connessione, tipo);
    evento.data.data32[0] = a;
    evento.data.data32[1] = b;
    evento.data.data32[2] = c;
    evento.data.data32[3] = 1; // from an application
    const xcb_window_t radice = xcb_setup_roots_iterator(xcb_get_setup(connessione)).data->root;
    xcb_send_event(connessione, 0, radice, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&evento));
}

} // namespace

void chiediStatiSuOgniDesktop(QWidget& finestra, std::initializer_list<const char*> stati) {
    xcb_connection_t* connessione = connessioneX();
    if (!connessione) return;
    const auto id = static_cast<xcb_window_t>(finestra.winId());
    constexpr std::uint32_t aggiungi = 1;
    for (const char* stato : stati) messaggio(connessione, id, "_NET_WM_STATE", aggiungi, atomo(connessione, stato), 0);
    messaggio(connessione, id, "_NET_WM_DESKTOP", 0xFFFFFFFF, 0, 0);
    xcb_flush(connessione);
}

void statiSuOgniDesktop(QWidget& finestra, std::initializer_list<const char*> stati) {
    xcb_connection_t* connessione = connessioneX();
    if (!connessione) return;
    const auto id = static_cast<xcb_window_t>(finestra.winId());
    std::vector<xcb_atom_t> atomi;
    for (const char* stato : stati) atomi.push_back(atomo(connessione, stato));
    xcb_change_property(connessione, XCB_PROP_MODE_APPEND, id, atomo(connessione, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atomi.size()), atomi.data());
    const std::uint32_t ovunque = 0xFFFFFFFF;
    xcb_change_property(connessione, XCB_PROP_MODE_REPLACE, id, atomo(connessione, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &ovunque);
    xcb_flush(connessione);
}

} // namespace orvanto
