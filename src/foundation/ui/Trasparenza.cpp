#include "foundation/ui/Trasparenza.hpp"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace orvanto {

bool trasparenzaPossibile() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connessione = x11 ? x11->connection() : nullptr;
    if (!connessione) return false;
    const std::string nome = "_NET_WM_CM_S0";
    auto* atomo = xcb_intern_atom_reply(
        connessione, xcb_intern_atom(connessione, 1, static_cast<std::uint16_t>(nome.size()), nome.c_str()), nullptr);
    if (!atomo) return false;
    auto* proprietario = xcb_get_selection_owner_reply(
        connessione, xcb_get_selection_owner(connessione, atomo->atom), nullptr);
    const bool composto = proprietario && proprietario->owner != XCB_NONE;
    std::free(atomo);
    std::free(proprietario);
    return composto;
}

} // namespace orvanto
