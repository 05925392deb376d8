#include "platform/displays/X11DisplayQuery.hpp"

#include <xcb/randr.h>

#include <cstdlib>
#include <optional>
#include <string_view>

namespace orvanto::X11DisplayQuery {

std::string serverName(const std::string& name) {
    if (!name.empty()) return name;
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment && *fromEnvironment ? fromEnvironment : "(DISPLAY unset)";
}

Connection connect(const std::string& name, int* screenNumber) {
    Connection connection(xcb_connect(name.empty() ? nullptr : name.c_str(), screenNumber));
    if (xcb_connection_has_error(connection.get()))
        throw DisplaysError("the X server " + serverName(name) + " cannot be reached");
    // The server answers requests of RandR 1.2 and later only to a client
    // that has told it which version it speaks.
    const auto* randr = xcb_get_extension_data(connection.get(), &xcb_randr_id);
    if (randr && randr->present)
        std::free(xcb_randr_query_version_reply(connection.get(), xcb_randr_query_version(connection.get(), 1, 5),
                                                nullptr));
    return connection;
}

xcb_screen_t* screenOf(xcb_connection_t* connection, int screenNumber) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i)
        if (i == screenNumber) return it.data;
    throw DisplaysError("the X server has no screen " + std::to_string(screenNumber));
}

namespace {

double refreshRateOf(const xcb_randr_get_screen_resources_current_reply_t* resources, xcb_randr_mode_t id) {
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources);
    const int count = xcb_randr_get_screen_resources_current_modes_length(resources);
    for (int i = 0; i < count; ++i) {
        const xcb_randr_mode_info_t& mode = modes[i];
        if (mode.id != id) continue;
        double lines = mode.vtotal;
        if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) lines *= 2;
        if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) lines /= 2;
        // Xvfb's only mode has no timings.
        if (mode.dot_clock == 0 || mode.htotal == 0 || lines == 0) return 0;
        return mode.dot_clock / (mode.htotal * lines);
    }
    return 0;
}

} // namespace

std::vector<DisplayInfo> query(xcb_connection_t* c, xcb_window_t root) {
    auto lost = [&] { return DisplaysError("the connection to the X server was lost"); };
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (xcb_connection_has_error(c)) throw lost();
    if (!randr || !randr->present) throw DisplaysError("the X server has no RandR extension");

    auto primaryCookie = xcb_randr_get_output_primary(c, root);
    constexpr std::string_view orvantoName = "ORVANTO_NOME";
    auto nameAtomCookie = xcb_intern_atom(c, 1, static_cast<std::uint16_t>(orvantoName.size()), orvantoName.data());
    Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    Reply<xcb_randr_get_output_primary_reply_t> primary(xcb_randr_get_output_primary_reply(c, primaryCookie, nullptr));
    Reply<xcb_intern_atom_reply_t> nameAtom(xcb_intern_atom_reply(c, nameAtomCookie, nullptr));
    if (!resources) throw lost();
    // The atom exists once some client of the server has named it.
    const xcb_atom_t nameProperty = nameAtom ? nameAtom->atom : XCB_NONE;

    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    xcb_timestamp_t stamp = resources->config_timestamp;

    // Every request first, then the replies: one round trip per stage.
    std::vector<xcb_randr_get_output_info_cookie_t> infoCookies;
    for (int i = 0; i < count; ++i) infoCookies.push_back(xcb_randr_get_output_info(c, outputs[i], stamp));
    struct Pending {
        DisplayInfo display;
        xcb_randr_get_crtc_info_cookie_t crtc;
        std::optional<xcb_randr_get_output_property_cookie_t> name;
    };
    std::vector<Pending> pending;
    for (int i = 0; i < count; ++i) {
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c, infoCookies[i], nullptr));
        // The dummy driver reports its extra outputs as disconnected even while
        // they show a picture: an output with a CRTC is a monitor.
        if (!info || info->crtc == XCB_NONE) continue;
        DisplayInfo display;
        display.id = outputs[i];
        display.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                            xcb_randr_get_output_info_name_length(info.get()));
        display.builtIn = Displays::isBuiltInName(display.name);
        display.primary = primary && primary->output == outputs[i];
        std::optional<xcb_randr_get_output_property_cookie_t> name;
        if (nameProperty != XCB_NONE)
            name = xcb_randr_get_output_property(c, outputs[i], nameProperty, XCB_ATOM_ANY, 0, 1024, 0, 0);
        pending.push_back({std::move(display), xcb_randr_get_crtc_info(c, info->crtc, stamp), name});
    }
    std::vector<DisplayInfo> displays;
    for (auto& [display, cookie, nameCookie] : pending) {
        Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
        if (nameCookie) {
            Reply<xcb_randr_get_output_property_reply_t> name(
                xcb_randr_get_output_property_reply(c, *nameCookie, nullptr));
            if (name && name->format == 8)
                display.orvantoName.assign(
                    reinterpret_cast<const char*>(xcb_randr_get_output_property_data(name.get())),
                    static_cast<std::size_t>(xcb_randr_get_output_property_data_length(name.get())));
        }
        if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0 || crtc->height == 0) continue;
        display.x = crtc->x;
        display.y = crtc->y;
        display.width = crtc->width;
        display.height = crtc->height;
        display.refreshRate = refreshRateOf(resources.get(), crtc->mode);
        displays.push_back(std::move(display));
    }
    if (xcb_connection_has_error(c)) throw lost();
    Displays::assignMirrorSets(displays);
    return displays;
}

} // namespace orvanto::X11DisplayQuery
