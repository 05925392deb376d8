#include "platform/session/PowerAssertion.hpp"

#include "platform/dispatch/WorkQueue.hpp"
#include "platform/session/BusCall.hpp"
#include "platform/session/BusConnection.hpp"
#include "platform/session/LoginSession.hpp"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace orvanto {

using namespace BusCall;

namespace {

constexpr const char* screenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char* screenSaverPath = "/org/freedesktop/ScreenSaver";

// The answers of the parts, gathered into one outcome.
struct Raccolta : std::enable_shared_from_this<Raccolta> {
    std::mutex mutex;
    int attese = 0;
    bool rilasciata = false;
    std::vector<std::string> tenuti;
    std::vector<std::string> falliti;
    WorkQueue* queue = nullptr;
    std::function<void(const PowerAssertion::Esito&)> esito;

    void risposta(const std::string& parte, bool tenuto, const std::string& perche) {
        std::function<void(const PowerAssertion::Esito&)> daChiamare;
        PowerAssertion::Esito risultato;
        {
            std::lock_guard lock(mutex);
            if (tenuto)
                tenuti.push_back(parte);
            else
                falliti.push_back(parte + ": " + perche);
            if (--attese > 0 || rilasciata) return;
            risultato.tenuto = !tenuti.empty();
            for (const auto& t : risultato.tenuto ? tenuti : falliti)
                risultato.dettaglio += (risultato.dettaglio.empty() ? "" : risultato.tenuto ? ", " : "; ") + t;
            daChiamare = esito;
        }
        queue->async([self = shared_from_this(), daChiamare, risultato] {
            {
                std::lock_guard lock(self->mutex);
                if (self->rilasciata) return;
            }
            if (daChiamare) daChiamare(risultato);
        });
    }
};

// The desktop's inhibition: a cookie that UnInhibit gives back.
struct CookieScreenSaver {
    std::mutex mutex;
    bool rilasciato = false;
    std::optional<std::uint32_t> cookie;
};

void uninhibit(const std::shared_ptr<BusConnection>& bus, std::uint32_t cookie) {
    bus->async([cookie](sd_bus* b) {
        if (!b) return;
        Error error;
        sd_bus_call_method(b, screenSaverService, screenSaverPath, screenSaverService, "UnInhibit", error.get(),
                           nullptr, "u", cookie);
    });
}

class TenutaUnita final : public PowerAssertion::Tenuta {
public:
    std::shared_ptr<Raccolta> raccolta;
    std::unique_ptr<LoginSession::Inhibitor> logind;
    std::shared_ptr<BusConnection> sessionBus;
    std::shared_ptr<CookieScreenSaver> screenSaver;
    xcb_connection_t* x = nullptr;

    ~TenutaUnita() override {
        {
            std::lock_guard lock(raccolta->mutex);
            raccolta->rilasciata = true;
            raccolta->esito = nullptr;
        }
        logind.reset();
        if (screenSaver) {
            std::optional<std::uint32_t> cookie;
            {
                std::lock_guard lock(screenSaver->mutex);
                screenSaver->rilasciato = true;
                cookie = screenSaver->cookie;
            }
            if (cookie) uninhibit(sessionBus, *cookie);
        }
        if (x) {
            xcb_screensaver_suspend(x, 0);
            xcb_flush(x);
            xcb_disconnect(x);
        }
    }
};

class Assembled final : public PowerAssertion {
public:
    Assembled(std::shared_ptr<LoginSession> login, std::shared_ptr<BusConnection> bus, bool xDisplay)
        : login_(std::move(login)), bus_(std::move(bus)), xDisplay_(xDisplay) {}

    std::unique_ptr<PowerAssertion::Tenuta> tieni(std::string why, WorkQueue& queue,
                                                  std::function<void(const Esito&)> esito) override {
        auto tenuta = std::make_unique<TenutaUnita>();
        auto raccolta = std::make_shared<Raccolta>();
        raccolta->queue = &queue;
        raccolta->esito = std::move(esito);
        raccolta->attese = 1 + (login_ ? 1 : 0) + (bus_ ? 1 : 0);
        tenuta->raccolta = raccolta;

        if (login_)
            tenuta->logind = login_->inhibit(LoginSession::Inhibit::idle, why, queue,
                                             [raccolta](const LoginSession::InhibitOutcome& outcome) {
                                                 raccolta->risposta("logind", outcome.taken, outcome.failure);
                                             });
        if (bus_) {
            auto cookie = std::make_shared<CookieScreenSaver>();
            tenuta->sessionBus = bus_;
            tenuta->screenSaver = cookie;
            bus_->async([raccolta, cookie, why, bus = bus_](sd_bus* b) {
                std::string perche;
                std::optional<std::uint32_t> preso;
                if (!b) {
                    perche = "the session bus cannot be reached";
                } else {
                    Error error;
                    sd_bus_message* reply = nullptr;
                    const int r = sd_bus_call_method(b, screenSaverService, screenSaverPath, screenSaverService,
                                                     "Inhibit", error.get(), &reply, "ss", "Orvanto", why.c_str());
                    if (r < 0) {
                        perche = error.text(r);
                    } else {
                        Message owned(reply);
                        std::uint32_t valore = 0;
                        if (sd_bus_message_read(reply, "u", &valore) < 0)
                            perche = "no cookie in the answer";
                        else
                            preso = valore;
                    }
                }
                bool giaRilasciato = false;
                {
                    std::lock_guard lock(cookie->mutex);
                    giaRilasciato = cookie->rilasciato;
                    if (!giaRilasciato) cookie->cookie = preso;
                }
                if (giaRilasciato && preso) uninhibit(bus, *preso);
                raccolta->risposta("ScreenSaver", preso.has_value(), perche);
            });
        }
        std::string perche;
        if (!xDisplay_ || !std::getenv("DISPLAY")) {
            perche = "no X display";
        } else if (xcb_connection_t* x = xcb_connect(nullptr, nullptr); xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            perche = "the X server cannot be reached";
        } else {
            const auto* extension = xcb_get_extension_data(x, &xcb_screensaver_id);
            if (!extension || !extension->present) {
                xcb_disconnect(x);
                perche = "the X server has no screen saver extension";
            } else {
                xcb_screensaver_suspend(x, 1);
                xcb_flush(x);
                tenuta->x = x;
            }
        }
        raccolta->risposta("X", tenuta->x != nullptr, perche);
        return tenuta;
    }

private:
    std::shared_ptr<LoginSession> login_;
    std::shared_ptr<BusConnection> bus_;
    bool xDisplay_;
};

} // namespace

std::shared_ptr<PowerAssertion> PowerAssertion::create(std::shared_ptr<LoginSession> login,
                                                       std::shared_ptr<BusConnection> sessionBus, bool xDisplay) {
    return std::make_shared<Assembled>(std::move(login), std::move(sessionBus), xDisplay);
}

std::shared_ptr<PowerAssertion> PowerAssertion::system() {
    static const auto shared = create(LoginSession::system(), BusConnection::session(), true);
    return shared;
}

} // namespace orvanto
