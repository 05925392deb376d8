#include "platform/presence/X11ScreenSaverState.hpp"

#include "platform/dispatch/ReadSource.hpp"
#include "platform/dispatch/WorkQueue.hpp"
#include "platform/input/InputQueue.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace orvanto::X11ScreenSaverState {

namespace {

using Connessione = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

Connessione connetti(const std::string& display) {
    return Connessione(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr), &xcb_disconnect);
}

xcb_window_t radice(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Where the notices go while the observation lives.
struct Destinatario {
    WorkQueue* coda;
    std::function<void()> acceso;
    // Recursive: the observation may end inside its own notice.
    std::recursive_mutex serratura;
    bool vivo = true;
};

// The notices of the saver, read on inputQueue() from a connection of its own.
class OsservazioneX11 final : public Osservazione {
  public:
    OsservazioneX11(Connessione connessione, std::uint8_t primoEvento,
                    std::shared_ptr<Destinatario> destinatario)
        : connessione_(std::move(connessione)), primoEvento_(primoEvento),
          destinatario_(std::move(destinatario)) {}

    ~OsservazioneX11() override {
        {
            std::lock_guard lock(destinatario_->serratura);
            destinatario_->vivo = false;
        }
        // Waits for a read in progress; the connection goes after it.
        if (sorgente_) sorgente_->cancel();
    }

    bool avvia() {
        auto* c = connessione_.get();
        xcb_screensaver_select_input(c, radice(c), XCB_SCREENSAVER_EVENT_NOTIFY_MASK);
        xcb_flush(c);
        const int osservato = fcntl(xcb_get_file_descriptor(c), F_DUPFD_CLOEXEC, 0);
        if (osservato < 0) return false;
        sorgente_.emplace(inputQueue(), osservato, [this] { leggi(); });
        return true;
    }

  private:
    void leggi() {
        auto* c = connessione_.get();
        bool acceso = false;
        while (xcb_generic_event_t* evento = xcb_poll_for_event(c)) {
            if ((evento->response_type & 0x7f) == primoEvento_ + XCB_SCREENSAVER_NOTIFY)
                acceso = acceso || reinterpret_cast<xcb_screensaver_notify_event_t*>(evento)->state ==
                                       XCB_SCREENSAVER_STATE_ON;
            std::free(evento);
        }
        if (acceso)
            destinatario_->coda->async([destinatario = destinatario_] {
                std::lock_guard lock(destinatario->serratura);
                if (destinatario->vivo) destinatario->acceso();
            });
        if (xcb_connection_has_error(c)) sorgente_->cancel();
    }

    // Declared first: it goes after the source that reads it.
    Connessione connessione_;
    const std::uint8_t primoEvento_;
    const std::shared_ptr<Destinatario> destinatario_;
    std::optional<ReadSource> sorgente_;
};

} // namespace

bool attivo(const std::string& display) {
    const auto connessione = connetti(display);
    if (xcb_connection_has_error(connessione.get())) return false;
    const auto* estensione = xcb_get_extension_data(connessione.get(), &xcb_screensaver_id);
    if (!estensione || !estensione->present) return false;
    auto* info = xcb_screensaver_query_info_reply(
        connessione.get(), xcb_screensaver_query_info(connessione.get(), radice(connessione.get())), nullptr);
    const bool acceso = info && info->state == XCB_SCREENSAVER_STATE_ON;
    std::free(info);
    return acceso;
}

std::unique_ptr<Osservazione> osserva(WorkQueue& coda, std::function<void()> acceso,
                                      const std::string& display) {
    auto connessione = connetti(display);
    if (xcb_connection_has_error(connessione.get())) return nullptr;
    const auto* estensione = xcb_get_extension_data(connessione.get(), &xcb_screensaver_id);
    if (!estensione || !estensione->present) return nullptr;
    auto destinatario = std::make_shared<Destinatario>();
    destinatario->coda = &coda;
    destinatario->acceso = std::move(acceso);
    auto osservazione = std::make_unique<OsservazioneX11>(std::move(connessione), estensione->first_event,
                                                          std::move(destinatario));
    if (!osservazione->avvia()) return nullptr;
    return osservazione;
}

} // namespace orvanto::X11ScreenSaverState
