#pragma once

// For tests only: a window of another program over all of a test X server,
// below whatever is mapped after it, with the keyboard's focus: it counts
// the buttons pressed on it up to a key press. Sent after the clicks on the
// same connection, that key shows that no click is still coming.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <xcb/xcb.h>

namespace orvanto {

class SondaPulsanti {
public:
    using Conti = std::map<int, int>;

    explicit SondaPulsanti(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_window_t radice = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        finestra_ = xcb_generate_id(c_);
        const std::uint32_t valori[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, finestra_, radice, 0, 0, 32767, 32767, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          valori);
        xcb_map_window(c_, finestra_);
        xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, finestra_, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~SondaPulsanti() { xcb_disconnect(c_); }
    SondaPulsanti(const SondaPulsanti&) = delete;
    SondaPulsanti& operator=(const SondaPulsanti&) = delete;

    bool connessa() const { return !xcb_connection_has_error(c_); }

    // Presses by button up to the next key press; none without one in time.
    std::optional<Conti> finoAlTasto(std::chrono::seconds entro = std::chrono::seconds(10)) {
        Conti conti;
        const auto fine = std::chrono::steady_clock::now() + entro;
        for (;;) {
            while (xcb_generic_event_t* evento = xcb_poll_for_event(c_)) {
                const int tipo = evento->response_type & 0x7f;
                if (tipo == XCB_BUTTON_PRESS) ++conti[reinterpret_cast<xcb_button_press_event_t*>(evento)->detail];
                std::free(evento);
                if (tipo == XCB_KEY_PRESS) return conti;
            }
            const auto resta =
                std::chrono::duration_cast<std::chrono::milliseconds>(fine - std::chrono::steady_clock::now());
            if (resta.count() <= 0 || xcb_connection_has_error(c_)) return std::nullopt;
            pollfd attesa{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&attesa, 1, static_cast<int>(resta.count()));
        }
    }

private:
    xcb_connection_t* c_;
    xcb_window_t finestra_ = 0;
};

} // namespace orvanto
