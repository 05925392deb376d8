#pragma once

// For tests only: an XSETTINGS manager on a test X server, publishing
// integer settings as a desktop's settings daemon does.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace orvanto {

// A _XSETTINGS_SETTINGS property of integers in either byte order.
inline std::vector<std::uint8_t> proprietaXSettings(const std::map<std::string, std::int32_t>& interi,
                                                    bool grande = false) {
    std::vector<std::uint8_t> dati{std::uint8_t(grande ? 1 : 0), 0, 0, 0};
    const auto numero = [&](std::uint32_t valore, std::size_t byte) {
        std::vector<std::uint8_t> b;
        for (std::size_t i = 0; i < byte; ++i) b.push_back(std::uint8_t(valore >> (8 * i)));
        if (grande) std::reverse(b.begin(), b.end());
        dati.insert(dati.end(), b.begin(), b.end());
    };
    numero(1, 4);
    numero(std::uint32_t(interi.size()), 4);
    for (const auto& [nome, valore] : interi) {
        dati.push_back(0);
        dati.push_back(0);
        numero(std::uint32_t(nome.size()), 2);
        dati.insert(dati.end(), nome.begin(), nome.end());
        while (dati.size() % 4) dati.push_back(0);
        numero(1, 4);
        numero(std::uint32_t(valore), 4);
    }
    return dati;
}

class GestoreXSettingsProva {
public:
    explicit GestoreXSettingsProva(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const auto* schermo = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        finestra_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, finestra_, schermo->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        proprieta_ = atomo("_XSETTINGS_SETTINGS");
        selezione_ = atomo("_XSETTINGS_S0");
    }
    ~GestoreXSettingsProva() { xcb_disconnect(c_); }
    GestoreXSettingsProva(const GestoreXSettingsProva&) = delete;
    GestoreXSettingsProva& operator=(const GestoreXSettingsProva&) = delete;

    // Publishes the settings and takes the selection; done on the server when it returns.
    void pubblica(const std::map<std::string, std::int32_t>& interi) {
        const auto dati = proprietaXSettings(interi);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, finestra_, proprieta_, proprieta_, 8,
                            std::uint32_t(dati.size()), dati.data());
        xcb_set_selection_owner(c_, finestra_, selezione_, XCB_CURRENT_TIME);
        sincronizza();
    }
    // Gives the selection up; done on the server when it returns.
    void lascia() {
        xcb_set_selection_owner(c_, XCB_WINDOW_NONE, selezione_, XCB_CURRENT_TIME);
        sincronizza();
    }

private:
    xcb_atom_t atomo(const char* nome) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(nome)), nome), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    void sincronizza() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t finestra_ = 0;
    xcb_atom_t proprieta_ = XCB_ATOM_NONE, selezione_ = XCB_ATOM_NONE;
};

} // namespace orvanto
