#include "platform/displays/FinestreSpiaggiate.hpp"

#include "platform/displays/X11DisplayQuery.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace orvanto {
namespace {

using X11DisplayQuery::Reply;
using Rettangolo = FinestreSpiaggiate::Rettangolo;

xcb_atom_t atomo(xcb_connection_t* c, const char* nome) {
    Reply<xcb_intern_atom_reply_t> a(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome), nullptr));
    return a ? a->atom : XCB_NONE;
}

// The 32-bit items of a property, empty when it is missing.
std::vector<std::uint32_t> valori(xcb_connection_t* c, xcb_window_t finestra, const char* nome, xcb_atom_t tipo) {
    const xcb_atom_t chiave = atomo(c, nome);
    if (chiave == XCB_NONE) return {};
    Reply<xcb_get_property_reply_t> p(
        xcb_get_property_reply(c, xcb_get_property(c, 0, finestra, chiave, tipo, 0, 4096), nullptr));
    if (!p || p->format != 32) return {};
    const auto* dati = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
    return {dati, dati + xcb_get_property_value_length(p.get()) / 4};
}

// A window manager that follows the EWMH names a check window that names itself.
bool gestoreAttivo(xcb_connection_t* c, xcb_window_t radice) {
    auto controllo = valori(c, radice, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (controllo.empty()) return false;
    auto stesso = valori(c, controllo.front(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    return !stesso.empty() && stesso.front() == controllo.front();
}

bool siIncontrano(const Rettangolo& a, const Rettangolo& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

FinestreSpiaggiate FinestreSpiaggiate::trova(xcb_connection_t* c, xcb_window_t radice,
                                             const std::vector<Rettangolo>& restanti) {
    FinestreSpiaggiate trovate;
    trovate.connessione_ = c;
    trovate.radice_ = radice;
    trovate.gestore_ = gestoreAttivo(c, radice);

    std::vector<xcb_window_t> candidate;
    if (trovate.gestore_) {
        for (auto id : valori(c, radice, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) candidate.push_back(id);
    } else {
        Reply<xcb_query_tree_reply_t> albero(xcb_query_tree_reply(c, xcb_query_tree(c, radice), nullptr));
        if (albero) {
            const auto* figli = xcb_query_tree_children(albero.get());
            candidate.assign(figli, figli + xcb_query_tree_children_length(albero.get()));
        }
    }

    for (auto id : candidate) {
        Reply<xcb_get_window_attributes_reply_t> attributi(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr));
        Reply<xcb_get_geometry_reply_t> geometria(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
        if (!attributi || !geometria) continue;
        Finestra f{id, {}};
        if (trovate.gestore_) {
            // Managed windows sit in their frames: placed by where they land on the root.
            Reply<xcb_translate_coordinates_reply_t> angolo(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, radice, 0, 0), nullptr));
            if (!angolo) continue;
            auto bordi = valori(c, id, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
            bordi.resize(4, 0);
            const auto sinistra = static_cast<std::int32_t>(bordi[0]);
            const auto sopra = static_cast<std::int32_t>(bordi[2]);
            f.cornice = {angolo->dst_x - sinistra, angolo->dst_y - sopra,
                         geometria->width + sinistra + static_cast<std::int32_t>(bordi[1]),
                         geometria->height + sopra + static_cast<std::int32_t>(bordi[3])};
        } else {
            // Without a manager only what is on show and not a menu or tooltip of its own.
            if (attributi->map_state != XCB_MAP_STATE_VIEWABLE || attributi->override_redirect) continue;
            const std::int32_t bordo = 2 * geometria->border_width;
            f.cornice = {geometria->x, geometria->y, geometria->width + bordo, geometria->height + bordo};
        }
        const bool vista = std::any_of(restanti.begin(), restanti.end(),
                                       [&](const Rettangolo& r) { return siIncontrano(f.cornice, r); });
        if (!vista) trovate.finestre_.push_back(f);
    }
    return trovate;
}

void FinestreSpiaggiate::riporta(const Rettangolo& principale) const {
    if (finestre_.empty()) return;
    const xcb_atom_t sposta = gestore_ ? atomo(connessione_, "_NET_MOVERESIZE_WINDOW") : XCB_NONE;
    for (const auto& f : finestre_) {
        // Centred, or from the monitor's corner when larger than it.
        const std::int32_t x = principale.x + std::max(0, (principale.width - f.cornice.width) / 2);
        const std::int32_t y = principale.y + std::max(0, (principale.height - f.cornice.height) / 2);
        if (gestore_ && sposta != XCB_NONE) {
            xcb_client_message_event_t messaggio{};
            messaggio.response_type = XCB_CLIENT_MESSAGE;
            messaggio.format = 32;
            messaggio.window = f.id;
            messaggio.type = sposta;
            // North-west gravity (the frame's corner goes to x, y), x and y
            // given, from a pager: the user's own tool, which managers obey.
            messaggio.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
            messaggio.data.data32[1] = static_cast<std::uint32_t>(x);
            messaggio.data.data32[2] = static_cast<std::uint32_t>(y);
            xcb_send_event(connessione_, 0, radice_,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&messaggio));
        } else {
            const std::uint32_t posto[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
            xcb_configure_window(connessione_, f.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, posto);
        }
    }
    xcb_flush(connessione_);
}

} // namespace orvanto
