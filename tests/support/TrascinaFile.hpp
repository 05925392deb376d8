#pragma once

// For tests only: another client of a test X server that drags data onto a
// window as a file manager does. It presses button 1 through XTest (so that
// raw events see a drag), moves through a point on the way to the end
// point, waits there for a window to drop on, and speaks XDND 5 as
// Qt's targets expect: reads XdndAware from the window under the pointer,
// owns XdndSelection, offers its types, sends Enter and Position, awaits
// XdndStatus, then Drop (or Leave when refused), answers the target's
// requests for the data and reads XdndFinished back; last it releases the
// button. It runs on a thread of its own, so that the target's event loop
// goes on; wait on finito(). Links xcb and xcb-xtest.

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanto {

class TrascinaFile {
  public:
    struct Punto {
        std::int16_t x = 0;
        std::int16_t y = 0;
    };
    struct Esito {
        // A window with XdndAware lay under the end point.
        bool bersaglio = false;
        // Its XdndStatus accepted the drag.
        bool accettato = false;
        // XdndFinished came back, and said the drop was taken.
        bool finito = false;
        bool finitoAccettato = false;
    };

    // `tipi` are the offered types, up to three, each given `dati`.
    TrascinaFile(const std::string& display, Punto da, Punto via, Punto a, std::vector<std::string> tipi,
                 std::string dati)
        : c_(xcb_connect(display.c_str(), nullptr)), da_(da), via_(via), a_(a), tipi_(std::move(tipi)),
          dati_(std::move(dati)) {
        filo_ = std::thread([this] {
            if (!xcb_connection_has_error(c_)) trascina();
            finito_.store(true);
        });
    }
    ~TrascinaFile() {
        filo_.join();
        xcb_disconnect(c_);
    }
    TrascinaFile(const TrascinaFile&) = delete;
    TrascinaFile& operator=(const TrascinaFile&) = delete;

    bool finito() const { return finito_.load(); }
    // Once finito().
    const Esito& esito() const { return esito_; }

  private:
    using Orologio = std::chrono::steady_clock;

    xcb_atom_t atomo(const char* nome) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_NONE);
        std::free(r);
        return a;
    }

    void finto(std::uint8_t tipo, std::uint8_t dettaglio, std::int16_t x = 0, std::int16_t y = 0) {
        xcb_test_fake_input(c_, tipo, dettaglio, XCB_CURRENT_TIME, radice_, x, y, 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // The version of XdndAware on the window, 0 without.
    std::uint32_t consapevole(xcb_window_t finestra) {
        auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, finestra, atomo("XdndAware"), XCB_ATOM_ATOM, 0, 1),
                                         nullptr);
        std::uint32_t versione = 0;
        if (r && xcb_get_property_value_length(r) >= 4) versione = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return versione;
    }

    // The XdndAware window under the end point, walking down from the root.
    xcb_window_t bersaglio() {
        xcb_window_t finestra = radice_;
        for (int profondita = 0; profondita < 16; ++profondita) {
            auto* r = xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, radice_, finestra, a_.x, a_.y), nullptr);
            const xcb_window_t figlio = r ? r->child : static_cast<xcb_window_t>(XCB_NONE);
            std::free(r);
            if (figlio == XCB_NONE) return XCB_NONE;
            if (consapevole(figlio)) return figlio;
            finestra = figlio;
        }
        return XCB_NONE;
    }

    void manda(xcb_window_t a, const char* tipo, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
               std::uint32_t d4) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = a;
        m.type = atomo(tipo);
        m.data.data32[0] = sorgente_;
        m.data.data32[1] = d1;
        m.data.data32[2] = d2;
        m.data.data32[3] = d3;
        m.data.data32[4] = d4;
        xcb_send_event(c_, 0, a, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }

    void rispondi(const xcb_selection_request_event_t& richiesta) {
        xcb_atom_t proprieta = richiesta.property == XCB_NONE ? richiesta.target : richiesta.property;
        bool offerto = false;
        for (const auto& t : tipi_)
            offerto = offerto || atomo(t.c_str()) == richiesta.target;
        if (offerto)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, richiesta.requestor, proprieta, richiesta.target, 8,
                                static_cast<std::uint32_t>(dati_.size()), dati_.data());
        else
            proprieta = XCB_NONE;
        xcb_selection_notify_event_t n{};
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = richiesta.time;
        n.requestor = richiesta.requestor;
        n.selection = richiesta.selection;
        n.target = richiesta.target;
        n.property = proprieta;
        xcb_send_event(c_, 0, richiesta.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c_);
    }

    // Answers the target's data requests until a client message of `tipo`
    // arrives or the time runs out.
    std::optional<xcb_client_message_event_t> attendi(const char* tipo) {
        const xcb_atom_t atteso = atomo(tipo);
        const auto fine = Orologio::now() + std::chrono::seconds(20);
        while (Orologio::now() < fine) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (!e) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::optional<xcb_client_message_event_t> trovato;
            const auto tipoEvento = e->response_type & 0x7f;
            if (tipoEvento == XCB_SELECTION_REQUEST)
                rispondi(*reinterpret_cast<xcb_selection_request_event_t*>(e));
            else if (tipoEvento == XCB_CLIENT_MESSAGE &&
                     reinterpret_cast<xcb_client_message_event_t*>(e)->type == atteso)
                trovato = *reinterpret_cast<xcb_client_message_event_t*>(e);
            std::free(e);
            if (trovato) return trovato;
        }
        return std::nullopt;
    }

    // In steps, as a hand moves.
    void muovi(Punto da, Punto a) {
        for (int passo = 1; passo <= 10; ++passo)
            finto(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(da.x + (a.x - da.x) * passo / 10),
                  static_cast<std::int16_t>(da.y + (a.y - da.y) * passo / 10));
    }

    void trascina() {
        radice_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        sorgente_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, sorgente_, radice_, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c_, sorgente_, atomo("XdndSelection"), XCB_CURRENT_TIME);
        finto(XCB_MOTION_NOTIFY, 0, da_.x, da_.y);
        finto(XCB_BUTTON_PRESS, 1);
        muovi(da_, via_);
        muovi(via_, a_);
        xcb_window_t verso = XCB_NONE;
        const auto fine = Orologio::now() + std::chrono::seconds(20);
        while ((verso = bersaglio()) == XCB_NONE && Orologio::now() < fine) {
            // Back through the point on the way, as a hand tries again.
            muovi(a_, via_);
            muovi(via_, a_);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (verso != XCB_NONE) scambia(verso);
        finto(XCB_BUTTON_RELEASE, 1);
    }

    void scambia(xcb_window_t verso) {
        esito_.bersaglio = true;
        const std::uint32_t versione = std::min<std::uint32_t>(5, consapevole(verso));
        std::uint32_t tipi[3] = {XCB_NONE, XCB_NONE, XCB_NONE};
        for (std::size_t i = 0; i < tipi_.size() && i < 3; ++i)
            tipi[i] = atomo(tipi_[i].c_str());
        manda(verso, "XdndEnter", versione << 24, tipi[0], tipi[1], tipi[2]);
        manda(verso, "XdndPosition", 0, (std::uint32_t(a_.x) << 16) | std::uint16_t(a_.y), XCB_CURRENT_TIME,
              atomo("XdndActionCopy"));
        const auto stato = attendi("XdndStatus");
        esito_.accettato = stato && (stato->data.data32[1] & 1);
        if (!esito_.accettato) {
            manda(verso, "XdndLeave", 0, 0, 0, 0);
            return;
        }
        manda(verso, "XdndDrop", 0, XCB_CURRENT_TIME, 0, 0);
        const auto fatto = attendi("XdndFinished");
        esito_.finito = fatto.has_value();
        esito_.finitoAccettato = fatto && (fatto->data.data32[1] & 1);
    }

    xcb_connection_t* c_;
    Punto da_;
    Punto via_;
    Punto a_;
    std::vector<std::string> tipi_;
    std::string dati_;
    xcb_window_t radice_ = XCB_NONE;
    xcb_window_t sorgente_ = XCB_NONE;
    Esito esito_;
    std::atomic<bool> finito_{false};
    std::thread filo_;
};

} // namespace orvanto
