#include "foundation/ui/StatiFluttuanti.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace orvanto {
namespace {

xcb_atom_t atomo(xcb_connection_t* connessione, const char* nome) {
    auto* risposta = xcb_intern_atom_reply(
        connessione, xcb_intern_atom(connessione, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome), nullptr);
    const xcb_atom_t trovato = risposta ? risposta->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(risposta);
    return trovato;
}

} // namespace

void statiFluttuanti(QWidget& finestra) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connessione = x11 ? x11->connection() : nullptr;
    if (!connessione) return;
    const auto id = static_cast<xcb_window_t>(finestra.winId());
    const xcb_atom_t stati[] = {atomo(connessione, "_NET_WM_STATE_STICKY"),
                                atomo(connessione, "_NET_WM_STATE_SKIP_TASKBAR"),
                                atomo(connessione, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(connessione, XCB_PROP_MODE_APPEND, id, atomo(connessione, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        3, stati);
    // What managers without a sticky state (openbox) read instead.
    const std::uint32_t ovunque = 0xFFFFFFFF;
    xcb_change_property(connessione, XCB_PROP_MODE_REPLACE, id, atomo(connessione, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &ovunque);
    xcb_flush(connessione);
}

} // namespace orvanto
