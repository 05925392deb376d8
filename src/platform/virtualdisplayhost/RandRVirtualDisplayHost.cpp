#include "platform/virtualdisplayhost/VirtualDisplayHost.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/HandlerGate.hpp"
#include "platform/dispatch/ReadSource.hpp"
#include "platform/displays/FinestreSpiaggiate.hpp"
#include "platform/displays/X11DisplayQuery.hpp"
#include "platform/log/Log.hpp"
#include "platform/session/LoginSession.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace orvanto {
namespace {

using X11DisplayQuery::Reply;

constexpr std::string_view prefisso = "orvanto-";
// On the window that stands for a host of ours on the server: the modes
// named after that window are ours while it is there.
constexpr const char* proprietaPadrone = "ORVANTO_PADRONE";
constexpr const char* proprietaNostre[] = {"ORVANTO_NOME", "ORVANTO_IDENTITA"};

// Blanking of every mode we make, in pixels and lines.
constexpr std::int64_t orizzontale = 160;
constexpr std::int64_t verticale = 30;

bool nomeLibero(std::string_view nome) {
    return nome.substr(0, 7) == "VIRTUAL" || nome.substr(0, 5) == "DUMMY";
}

// "orvanto-<owner window, hex>-<display serial>-<w>x<h>-<refresh>": two
// displays of one host, or one display at two rates, never share a mode.
std::string nomeDelModo(xcb_window_t padrone, std::uint32_t serie, std::int64_t w, std::int64_t h, double hz) {
    char testo[96];
    std::snprintf(testo, sizeof testo, "%s%x-%u-%lldx%lld-%g", std::string(prefisso).c_str(), padrone, serie,
                  static_cast<long long>(w), static_cast<long long>(h), hz);
    return testo;
}

// The owner window a mode of ours is named after.
std::optional<xcb_window_t> padroneDelModo(std::string_view nome) {
    if (nome.substr(0, prefisso.size()) != prefisso) return std::nullopt;
    nome.remove_prefix(prefisso.size());
    auto trattino = nome.find('-');
    if (trattino == std::string_view::npos || trattino == 0 || trattino > 8) return std::nullopt;
    xcb_window_t finestra = 0;
    for (char c : nome.substr(0, trattino)) {
        int cifra = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (cifra < 0) return std::nullopt;
        finestra = finestra * 16 + static_cast<xcb_window_t>(cifra);
    }
    return finestra;
}

class RandRVirtualDisplayHost final : public VirtualDisplayHost {
public:
    RandRVirtualDisplayHost(std::string nome, std::shared_ptr<LoginSession> sessione)
        : nome_(std::move(nome)), sessione_(std::move(sessione)), displays_(Displays::x11(nome_)) {
        try {
            int schermo = 0;
            connessione_ = X11DisplayQuery::connect(nome_, &schermo);
            radice_ = X11DisplayQuery::screenOf(connessione_.get(), schermo)->root;
            const auto* randr = xcb_get_extension_data(c(), &xcb_randr_id);
            if (randr && randr->present) {
                Reply<xcb_randr_query_version_reply_t> versione(
                    xcb_randr_query_version_reply(c(), xcb_randr_query_version(c(), 1, 5), nullptr));
                randr12_ = versione && (versione->major_version > 1 || versione->minor_version >= 2);
            }
        } catch (const DisplaysError&) {
            connessione_.reset();
        }
        if (randr12_) {
            // Before our own owner window exists: a dead host's window may have had its number.
            pulisciAvanzi();
            creaPadrone();
        }
        if (connessione_) {
            // The source closes what it watches; xcb keeps its own descriptor.
            int fd = ::fcntl(xcb_get_file_descriptor(c()), F_DUPFD_CLOEXEC, 0);
            if (fd >= 0) sorgente_.emplace(coda_, fd, [this] { controllaConnessione(); });
        }
    }

    std::vector<std::string> missing() override {
        std::lock_guard guard(mutex_);
        if (!connessione_ || xcb_connection_has_error(c())) return {"X server " + X11DisplayQuery::serverName(nome_)};
        if (!randr12_) return {"RandR 1.2"};
        return {};
    }

    std::uint32_t create(const Descriptor& descrittore) override {
        std::lock_guard guard(mutex_);
        if (!pronto()) return 0;
        auto risorse = risorseFresche();
        if (!risorse) return 0;
        const auto* uscite = xcb_randr_get_screen_resources_current_outputs(risorse.get());
        const int quante = xcb_randr_get_screen_resources_current_outputs_length(risorse.get());
        std::vector<xcb_randr_output_t> libere;
        for (int i = 0; i < quante; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
                c(), xcb_randr_get_output_info(c(), uscite[i], risorse->config_timestamp), nullptr));
            if (!info || info->crtc != XCB_NONE || schermi_.count(uscite[i])) continue;
            std::string_view nome(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                  xcb_randr_get_output_info_name_length(info.get()));
            if (!nomeLibero(nome) || crtcLibero(*info, *risorse) == XCB_NONE) continue;
            libere.push_back(uscite[i]);
        }
        senzaUscite_ = libere.empty();
        if (libere.empty()) {
            Log::line("VirtualDisplayHost", "⚠️ il server X " + X11DisplayQuery::serverName(nome_) +
                                                " non offre alcuna uscita libera per uno schermo aggiuntivo");
            return 0;
        }
        xcb_randr_output_t scelta = libere.front();
        if (std::find(libere.begin(), libere.end(), precedente_) != libere.end()) scelta = precedente_;
        precedente_ = scelta;
        schermi_[scelta] = Schermo{};
        schermi_[scelta].serie = prossimaSerie_++;
        proprieta(scelta, "ORVANTO_NOME", descrittore.name);
        proprieta(scelta, "ORVANTO_IDENTITA", std::to_string(descrittore.vendorID) + ":" +
                                                  std::to_string(descrittore.productID) + ":" +
                                                  std::to_string(descrittore.serialNum));
        xcb_flush(c());
        return scelta;
    }

    CreateRefusal lastCreateRefusal() override {
        std::lock_guard guard(mutex_);
        return senzaUscite_ ? CreateRefusal::noFreeOutput : CreateRefusal::refused;
    }

    std::optional<ModeRequest> makeMode(const ModeRequest& modo) override {
        if (modo.width <= 0 || modo.height <= 0 || modo.width > 32767 || modo.height > 32767) return std::nullopt;
        const double punti = static_cast<double>((modo.width + orizzontale) * (modo.height + verticale));
        double frequenza = modo.refreshRate;
        // The dot clock is 32 bits of Hz: a refresh that does not fit is lowered.
        const double massimo = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
        if (punti * frequenza > massimo) frequenza = std::floor(massimo / punti);
        if (frequenza < 1) return std::nullopt;
        return ModeRequest{modo.width, modo.height, frequenza};
    }

    bool applySettings(std::uint32_t display, bool hiDPI, const std::vector<ModeRequest>& modi) override {
        {
            std::lock_guard guard(mutex_);
            auto it = schermi_.find(display);
            if (!pronto() || it == schermi_.end() || modi.empty()) return false;
            for (const auto& m : modi) {
                auto id = creaModo(m, it->second.serie);
                if (id == XCB_NONE) return false;
                if (!controlla(xcb_randr_add_output_mode_checked(c(), display, id))) {
                    annulla(xcb_randr_destroy_mode_checked(c(), id), "modo non aggiunto all'uscita");
                    return false;
                }
                it->second.modi.push_back({m, id});
            }
            it->second.hiDPI = hiDPI;
        }
        const auto& primo = modi.front();
        return !applyMode(display, Mode{primo.width, primo.height, primo.width, primo.height, primo.refreshRate});
    }

    std::optional<std::vector<Mode>> modes(std::uint32_t display) override {
        std::lock_guard guard(mutex_);
        auto it = schermi_.find(display);
        if (!pronto() || it == schermi_.end()) return std::nullopt;
        std::vector<Mode> lista;
        const auto& modi = it->second.modi;
        for (const auto& [m, id] : modi) lista.push_back({m.width, m.height, m.width, m.height, m.refreshRate});
        if (it->second.hiDPI)
            for (const auto& [m, id] : modi)
                for (const auto& [doppio, idDoppio] : modi)
                    if (doppio.width == 2 * m.width && doppio.height == 2 * m.height)
                        lista.push_back({m.width, m.height, doppio.width, doppio.height, doppio.refreshRate});
        return lista;
    }

    std::optional<Mode> currentMode(std::uint32_t display) override {
        std::lock_guard guard(mutex_);
        auto crtc = crtcDi(display);
        if (!crtc || crtc->mode == XCB_NONE) return std::nullopt;
        auto it = schermi_.find(display);
        if (it != schermi_.end() && it->second.applicato && it->second.applicato->first == crtc->mode)
            return it->second.applicato->second;
        // A mode set by anyone else reads as native.
        return Mode{crtc->width, crtc->height, crtc->width, crtc->height, 0};
    }

    PixelSize pixelSize(std::uint32_t display) override {
        std::lock_guard guard(mutex_);
        auto crtc = crtcDi(display);
        if (!crtc || crtc->mode == XCB_NONE) return {};
        return {crtc->width, crtc->height};
    }

    std::optional<TransactionFailure> applyMode(std::uint32_t display, const Mode& modo) override {
        annuncia([display](const Events& e) {
            if (e.transactionBegins) e.transactionBegins(display);
        });
        std::lock_guard guard(mutex_);
        auto it = schermi_.find(display);
        if (!pronto() || it == schermi_.end()) return TransactionFailure{"begin", -1};
        xcb_randr_mode_t id = XCB_NONE;
        for (const auto& [m, mid] : it->second.modi)
            if (m.width == modo.pixelWidth && m.height == modo.pixelHeight) id = mid;
        if (id == XCB_NONE) return TransactionFailure{"set", -1};

        // Begin: the server is ours until complete, and nothing else talks to it on our behalf.
        xcb_grab_server(c());
        struct Rilascio {
            xcb_connection_t* c;
            ~Rilascio() {
                xcb_ungrab_server(c);
                xcb_flush(c);
            }
        } rilascio{c()};
        auto risorse = risorseFresche();
        if (!risorse) return TransactionFailure{"begin", ultimoErrore_};
        auto info = infoUscita(display, *risorse);
        if (!info) return TransactionFailure{"begin", ultimoErrore_};
        xcb_randr_crtc_t crtc = info->crtc != XCB_NONE ? info->crtc : crtcLibero(*info, *risorse);
        if (crtc == XCB_NONE) return TransactionFailure{"begin", -1};

        // Set: right of the rightmost other monitor, the screen grown first
        // and put back as it was when the server refuses the mode.
        auto altri = rettangoli(*risorse, crtc);
        std::int32_t x = 0;
        for (const auto& r : altri) x = std::max<std::int32_t>(x, r.x + r.width);
        std::int64_t larghezza = x + modo.pixelWidth, altezza = modo.pixelHeight;
        for (const auto& r : altri) altezza = std::max<std::int64_t>(altezza, r.y + r.height);
        auto prima = misuraSchermo();
        if (!prima) return TransactionFailure{"set", -1};
        if (auto stato = dimensiona(larghezza, altezza, true)) return TransactionFailure{"set", *stato};
        auto rifiutato = [&](std::int32_t stato) {
            if (auto errore = dimensiona(prima->first, prima->second, false))
                Log::line("VirtualDisplayHost", "⚠️ schermo X non riportato alla misura di prima (errore X " +
                                                    std::to_string(*errore) + ")");
            return TransactionFailure{"set", stato};
        };
        xcb_randr_output_t uscite[] = {display};
        xcb_generic_error_t* errore = nullptr;
        Reply<xcb_randr_set_crtc_config_reply_t> fatto(xcb_randr_set_crtc_config_reply(
            c(),
            xcb_randr_set_crtc_config(c(), crtc, XCB_CURRENT_TIME, risorse->config_timestamp,
                                      static_cast<std::int16_t>(x), 0, id, XCB_RANDR_ROTATION_ROTATE_0, 1, uscite),
            &errore));
        if (errore) {
            std::int32_t codice = errore->error_code;
            std::free(errore);
            return rifiutato(codice);
        }
        if (!fatto) return rifiutato(-1);
        if (fatto->status != XCB_RANDR_SET_CONFIG_SUCCESS) return rifiutato(fatto->status);
        it->second.applicato = {id, modo};

        // Complete: the screen fitted to the monitors.
        if (auto stato = adatta()) return TransactionFailure{"complete", *stato};
        return std::nullopt;
    }

    void remove(std::uint32_t display) override {
        std::lock_guard guard(mutex_);
        auto it = schermi_.find(display);
        if (it == schermi_.end()) return;
        if (pronto()) {
            spegni(display);
            std::vector<xcb_randr_mode_t> modi;
            for (const auto& [m, id] : it->second.modi) modi.push_back(id);
            togliModi(display, modi);
            for (const auto& id : modi) annulla(xcb_randr_destroy_mode_checked(c(), id), "modo non distrutto");
            togliProprieta(display);
        }
        schermi_.erase(it);
    }

    std::optional<std::vector<std::uint32_t>> activeDisplays() override {
        try {
            std::vector<std::uint32_t> ids;
            for (const auto& d : displays_->list()) ids.push_back(d.id);
            return ids;
        } catch (const DisplaysError&) {
            return std::nullopt;
        }
    }

    std::optional<PointerSample> pointer() override {
        try {
            auto p = displays_->pointer();
            PointerSample sample{{static_cast<double>(p.x), static_cast<double>(p.y)}, 0};
            for (const auto& d : displays_->list())
                if (p.x >= d.x && p.x <= d.x + d.width && p.y >= d.y && p.y <= d.y + d.height) {
                    sample.display = d.id;
                    break;
                }
            return sample;
        } catch (const DisplaysError&) {
            return std::nullopt;
        }
    }

    std::unique_ptr<Observation> observe(Events events) override {
        class Osservazione final : public Observation {
        public:
            ~Osservazione() override {
                gate->cancel();
                schermi.reset();
                sessione.reset();
                if (auto host = padrone.lock()) {
                    std::lock_guard guard(host->mutexEventi_);
                    host->osservatori_.erase(id);
                }
            }
            std::weak_ptr<RandRVirtualDisplayHost> padrone;
            std::uint64_t id = 0;
            std::shared_ptr<HandlerGate> gate = std::make_shared<HandlerGate>();
            std::unique_ptr<Displays::Observation> schermi;
            std::unique_ptr<LoginSession::Observation> sessione;
        };
        auto o = std::make_unique<Osservazione>();
        auto gate = o->gate;
        auto eventi = std::make_shared<Events>(std::move(events));
        auto entro = [gate, eventi](auto fare) {
            return [gate, eventi, fare](auto&&... argomenti) {
                if (!gate->enter()) return;
                fare(*eventi, argomenti...);
                gate->leave();
            };
        };
        o->padrone = std::static_pointer_cast<RandRVirtualDisplayHost>(shared_from_this_());
        {
            std::lock_guard guard(mutexEventi_);
            o->id = prossimo_++;
            osservatori_[o->id] = {gate, eventi};
        }
        try {
            o->schermi = displays_->observe(
                coda_, entro([](const Events& e, const std::vector<DisplayInfo>& prima,
                                const std::vector<DisplayInfo>& dopo) {
                    if (e.changed) e.changed(prima, dopo);
                }));
        } catch (const DisplaysError&) {
            coda_.async(entro([](const Events& e) {
                if (e.lost) e.lost();
            }));
        }
        auto sessione = sessione_ ? sessione_ : LoginSession::system();
        if (sessione) {
            LoginSession::Events s;
            s.willSleep = entro([](const Events& e) {
                if (e.willSleep) e.willSleep();
            });
            s.didWake = entro([](const Events& e) {
                if (e.didWake) e.didWake();
            });
            o->sessione = sessione->observe(coda_, std::move(s));
        }
        return o;
    }

    void setSelf(std::weak_ptr<RandRVirtualDisplayHost> self) { self_ = std::move(self); }

private:
    struct Schermo {
        // Tells its modes from those of the host's other displays.
        std::uint32_t serie = 0;
        std::vector<std::pair<ModeRequest, xcb_randr_mode_t>> modi;
        bool hiDPI = false;
        // The mode we set and the point size we set it for.
        std::optional<std::pair<xcb_randr_mode_t, Mode>> applicato;
    };
    struct Osservatore {
        std::shared_ptr<HandlerGate> gate;
        std::shared_ptr<Events> eventi;
    };
    using Rettangolo = FinestreSpiaggiate::Rettangolo;

    std::shared_ptr<VirtualDisplayHost> shared_from_this_() { return self_.lock(); }

    // A connection the server closed takes every display of ours with it.
    void controllaConnessione() {
        {
            std::lock_guard guard(mutex_);
            while (xcb_generic_event_t* evento = xcb_poll_for_event(c())) std::free(evento);
            if (!xcb_connection_has_error(c())) return;
            schermi_.clear();
        }
        sorgente_->cancel();
        annuncia([](const Events& e) {
            if (e.lost) e.lost();
        });
    }

    xcb_connection_t* c() const { return connessione_.get(); }
    bool pronto() const { return connessione_ && randr12_ && !xcb_connection_has_error(c()); }

    // Runs `fare` on the host's thread for every observer, before what follows.
    template <class F>
    void annuncia(F fare) {
        std::vector<Osservatore> tutti;
        {
            std::lock_guard guard(mutexEventi_);
            for (const auto& [id, o] : osservatori_) tutti.push_back(o);
        }
        for (auto& o : tutti)
            coda_.async([o, fare] {
                if (!o.gate->enter()) return;
                fare(*o.eventi);
                o.gate->leave();
            });
    }

    bool controlla(xcb_void_cookie_t cookie) {
        if (xcb_generic_error_t* errore = xcb_request_check(c(), cookie)) {
            ultimoErrore_ = errore->error_code;
            std::free(errore);
            return false;
        }
        return true;
    }

    // A step of undoing what we made: a refusal is logged, since it leaves
    // something of ours on the server.
    void annulla(xcb_void_cookie_t cookie, const char* cosa) {
        if (!controlla(cookie))
            Log::line("VirtualDisplayHost",
                      std::string("⚠️ ") + cosa + " (errore X " + std::to_string(ultimoErrore_) + ")");
    }

    void togliModi(xcb_randr_output_t uscita, const std::vector<xcb_randr_mode_t>& modi) {
        for (auto id : modi)
            annulla(xcb_randr_delete_output_mode_checked(c(), uscita, id), "modo non tolto dall'uscita");
    }

    void togliProprieta(xcb_randr_output_t uscita) {
        for (const char* nome : proprietaNostre)
            if (auto atomo = atom(nome))
                annulla(xcb_randr_delete_output_property_checked(c(), uscita, atomo),
                        "proprietà dell'uscita non tolta");
    }

    Reply<xcb_randr_get_screen_resources_current_reply_t> risorseFresche() {
        xcb_generic_error_t* errore = nullptr;
        Reply<xcb_randr_get_screen_resources_current_reply_t> r(xcb_randr_get_screen_resources_current_reply(
            c(), xcb_randr_get_screen_resources_current(c(), radice_), &errore));
        if (errore) {
            ultimoErrore_ = errore->error_code;
            std::free(errore);
        }
        return r;
    }

    Reply<xcb_randr_get_output_info_reply_t> infoUscita(xcb_randr_output_t uscita,
                                                        const xcb_randr_get_screen_resources_current_reply_t& r) {
        xcb_generic_error_t* errore = nullptr;
        Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(
            c(), xcb_randr_get_output_info(c(), uscita, r.config_timestamp), &errore));
        if (errore) {
            ultimoErrore_ = errore->error_code;
            std::free(errore);
        }
        return info;
    }

    Reply<xcb_randr_get_crtc_info_reply_t> crtcDi(xcb_randr_output_t uscita) {
        if (!pronto()) return nullptr;
        Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c(), xcb_randr_get_output_info(c(), uscita, XCB_CURRENT_TIME), nullptr));
        if (!info || info->crtc == XCB_NONE) return nullptr;
        return Reply<xcb_randr_get_crtc_info_reply_t>(
            xcb_randr_get_crtc_info_reply(c(), xcb_randr_get_crtc_info(c(), info->crtc, XCB_CURRENT_TIME), nullptr));
    }

    // A CRTC the output can use that drives nothing now.
    xcb_randr_crtc_t crtcLibero(xcb_randr_get_output_info_reply_t& info,
                                const xcb_randr_get_screen_resources_current_reply_t& r) {
        const auto* possibili = xcb_randr_get_output_info_crtcs(&info);
        for (int i = 0; i < xcb_randr_get_output_info_crtcs_length(&info); ++i) {
            Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                c(), xcb_randr_get_crtc_info(c(), possibili[i], r.config_timestamp), nullptr));
            if (crtc && crtc->mode == XCB_NONE && xcb_randr_get_crtc_info_outputs_length(crtc.get()) == 0)
                return possibili[i];
        }
        return XCB_NONE;
    }

    std::vector<Rettangolo> rettangoli(const xcb_randr_get_screen_resources_current_reply_t& r,
                                       xcb_randr_crtc_t escluso) {
        std::vector<Rettangolo> lista;
        const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(&r);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(&r); ++i) {
            if (crtcs[i] == escluso) continue;
            Reply<xcb_randr_get_crtc_info_reply_t> crtc(
                xcb_randr_get_crtc_info_reply(c(), xcb_randr_get_crtc_info(c(), crtcs[i], r.config_timestamp), nullptr));
            if (crtc && crtc->mode != XCB_NONE) lista.push_back({crtc->x, crtc->y, crtc->width, crtc->height});
        }
        return lista;
    }

    std::optional<std::pair<std::int64_t, std::int64_t>> misuraSchermo() {
        Reply<xcb_get_geometry_reply_t> geometria(
            xcb_get_geometry_reply(c(), xcb_get_geometry(c(), radice_), nullptr));
        if (!geometria) return std::nullopt;
        return std::pair<std::int64_t, std::int64_t>{geometria->width, geometria->height};
    }

    // The screen at `w` × `h` within the server's range, only grown when
    // `soloCrescere`; the X error code when refused.
    std::optional<std::int32_t> dimensiona(std::int64_t w, std::int64_t h, bool soloCrescere) {
        auto misura = misuraSchermo();
        Reply<xcb_randr_get_screen_size_range_reply_t> campo(
            xcb_randr_get_screen_size_range_reply(c(), xcb_randr_get_screen_size_range(c(), radice_), nullptr));
        if (!misura || !campo) return -1;
        std::int64_t nuovaW = std::clamp<std::int64_t>(w, campo->min_width, campo->max_width);
        std::int64_t nuovaH = std::clamp<std::int64_t>(h, campo->min_height, campo->max_height);
        if (soloCrescere) {
            nuovaW = std::max(nuovaW, misura->first);
            nuovaH = std::max(nuovaH, misura->second);
        }
        if (nuovaW == misura->first && nuovaH == misura->second) return std::nullopt;
        // 96 dots per inch, as the server assumes without a monitor's size.
        auto mm = [](std::int64_t px) { return static_cast<std::uint32_t>(px * 254 / 960); };
        if (!controlla(xcb_randr_set_screen_size_checked(c(), radice_, static_cast<std::uint16_t>(nuovaW),
                                                         static_cast<std::uint16_t>(nuovaH), mm(nuovaW), mm(nuovaH))))
            return ultimoErrore_;
        return std::nullopt;
    }

    // The screen shrunk to the monitors that are on.
    std::optional<std::int32_t> adatta() {
        auto risorse = risorseFresche();
        if (!risorse) return ultimoErrore_;
        std::int64_t w = 0, h = 0;
        for (const auto& r : rettangoli(*risorse, XCB_NONE)) {
            w = std::max<std::int64_t>(w, r.x + r.width);
            h = std::max<std::int64_t>(h, r.y + r.height);
        }
        if (w == 0 || h == 0) return std::nullopt;
        return dimensiona(w, h, false);
    }

    // Turns `uscita` off and fits the screen to what is left, also when it
    // was off already: a step that failed after growing the screen may have
    // left it wider than the monitors. Windows left on no monitor come back
    // onto the main one.
    void spegni(xcb_randr_output_t uscita) {
        xcb_grab_server(c());
        auto risorse = risorseFresche();
        std::optional<FinestreSpiaggiate> spiaggiate;
        std::optional<Rettangolo> principale;
        if (risorse)
            if (auto info = infoUscita(uscita, *risorse); info && info->crtc != XCB_NONE) {
                principale = monitorPrincipale(*risorse, info->crtc);
                if (principale) spiaggiate = FinestreSpiaggiate::trova(c(), radice_, rettangoli(*risorse, info->crtc));
                Reply<xcb_randr_set_crtc_config_reply_t> spento(xcb_randr_set_crtc_config_reply(
                    c(),
                    xcb_randr_set_crtc_config(c(), info->crtc, XCB_CURRENT_TIME, risorse->config_timestamp, 0, 0,
                                              XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
                    nullptr));
                if (!spento || spento->status != XCB_RANDR_SET_CONFIG_SUCCESS)
                    Log::line("VirtualDisplayHost", "⚠️ uscita non spenta (stato " +
                                                        std::to_string(spento ? spento->status : -1) + ")");
            }
        if (auto errore = adatta())
            Log::line("VirtualDisplayHost", "⚠️ schermo X non adattato ai monitor (errore X " +
                                                std::to_string(*errore) + ")");
        xcb_ungrab_server(c());
        xcb_flush(c());
        if (spiaggiate && spiaggiate->quante() > 0) {
            spiaggiate->riporta(*principale);
            Log::line("VirtualDisplayHost", "🪟 finestre rimaste fuori dai monitor, riportate sul principale: " +
                                                std::to_string(spiaggiate->quante()));
        }
    }

    // The primary monitor, else the first of those left on; none when
    // `escluso` drives the only one.
    std::optional<Rettangolo> monitorPrincipale(const xcb_randr_get_screen_resources_current_reply_t& r,
                                                xcb_randr_crtc_t escluso) {
        auto restanti = rettangoli(r, escluso);
        if (restanti.empty()) return std::nullopt;
        Reply<xcb_randr_get_output_primary_reply_t> primaria(
            xcb_randr_get_output_primary_reply(c(), xcb_randr_get_output_primary(c(), radice_), nullptr));
        if (primaria && primaria->output != XCB_NONE)
            if (auto info = infoUscita(primaria->output, r); info && info->crtc != XCB_NONE && info->crtc != escluso)
                if (Reply<xcb_randr_get_crtc_info_reply_t> crtc(xcb_randr_get_crtc_info_reply(
                        c(), xcb_randr_get_crtc_info(c(), info->crtc, r.config_timestamp), nullptr));
                    crtc && crtc->mode != XCB_NONE)
                    return Rettangolo{crtc->x, crtc->y, crtc->width, crtc->height};
        return restanti.front();
    }

    xcb_atom_t atom(const char* nome) {
        Reply<xcb_intern_atom_reply_t> a(xcb_intern_atom_reply(
            c(), xcb_intern_atom(c(), 0, static_cast<std::uint16_t>(std::strlen(nome)), nome), nullptr));
        return a ? a->atom : XCB_NONE;
    }

    // The value reaches the server as bytes of a property, nothing else.
    void proprieta(xcb_randr_output_t uscita, const char* nome, const std::string& valore) {
        xcb_atom_t chiave = atom(nome);
        xcb_atom_t tipo = atom("UTF8_STRING");
        if (chiave == XCB_NONE || tipo == XCB_NONE) return;
        xcb_randr_change_output_property(c(), uscita, chiave, tipo, 8, XCB_PROP_MODE_REPLACE,
                                         static_cast<std::uint32_t>(valore.size()), valore.data());
    }

    xcb_randr_mode_t creaModo(const ModeRequest& m, std::uint32_t serie) {
        // A mode with no owner on the server would be taken for one left behind.
        if (padrone_ == XCB_NONE) return XCB_NONE;
        std::string nome = nomeDelModo(padrone_, serie, m.width, m.height, m.refreshRate);
        xcb_randr_mode_info_t info{};
        info.width = static_cast<std::uint16_t>(m.width);
        info.height = static_cast<std::uint16_t>(m.height);
        info.hsync_start = static_cast<std::uint16_t>(m.width + 48);
        info.hsync_end = static_cast<std::uint16_t>(m.width + 80);
        info.htotal = static_cast<std::uint16_t>(m.width + orizzontale);
        info.vsync_start = static_cast<std::uint16_t>(m.height + 3);
        info.vsync_end = static_cast<std::uint16_t>(m.height + 8);
        info.vtotal = static_cast<std::uint16_t>(m.height + verticale);
        info.dot_clock = static_cast<std::uint32_t>(static_cast<double>(info.htotal) * info.vtotal * m.refreshRate);
        info.name_len = static_cast<std::uint16_t>(nome.size());
        xcb_generic_error_t* errore = nullptr;
        Reply<xcb_randr_create_mode_reply_t> fatto(xcb_randr_create_mode_reply(
            c(), xcb_randr_create_mode(c(), radice_, info, static_cast<std::uint32_t>(nome.size()), nome.data()),
            &errore));
        if (errore) {
            ultimoErrore_ = errore->error_code;
            std::free(errore);
            return XCB_NONE;
        }
        return fatto ? fatto->mode : XCB_NONE;
    }

    // The window that stands for this host on the server: it goes with our
    // connection, however the process ends, and the modes named after it
    // are then known as left behind.
    void creaPadrone() {
        auto* schermo = xcb_setup_roots_iterator(xcb_get_setup(c())).data;
        const xcb_window_t finestra = xcb_generate_id(c());
        const std::uint32_t valori[] = {1};
        if (!controlla(xcb_create_window_checked(c(), XCB_COPY_FROM_PARENT, finestra, radice_, -1, -1, 1, 1, 0,
                                                 XCB_WINDOW_CLASS_INPUT_ONLY, schermo->root_visual,
                                                 XCB_CW_OVERRIDE_REDIRECT, valori)))
            return;
        const std::string valore = "orvanto " + std::to_string(::getpid());
        xcb_atom_t chiave = atom(proprietaPadrone);
        if (chiave == XCB_NONE ||
            !controlla(xcb_change_property_checked(c(), XCB_PROP_MODE_REPLACE, finestra, chiave, XCB_ATOM_STRING, 8,
                                                   static_cast<std::uint32_t>(valore.size()), valore.data())))
            return;
        padrone_ = finestra;
    }

    // Whether the host a mode is named after is still connected.
    bool padroneVivo(xcb_window_t finestra) {
        xcb_atom_t chiave = atom(proprietaPadrone);
        if (chiave == XCB_NONE) return false;
        xcb_generic_error_t* errore = nullptr;
        Reply<xcb_get_property_reply_t> valore(xcb_get_property_reply(
            c(), xcb_get_property(c(), 0, finestra, chiave, XCB_ATOM_ANY, 0, 0), &errore));
        std::free(errore);
        // A window that another client made with a re-used number lacks the property.
        return valore && valore->type != XCB_NONE;
    }

    // Modes a host of ours left behind when its connection ended without
    // undoing them: their outputs off, the screen fitted, the modes and our
    // properties deleted.
    void pulisciAvanzi() {
        std::lock_guard guard(mutex_);
        auto risorse = risorseFresche();
        if (!risorse) return;
        const auto* modi = xcb_randr_get_screen_resources_current_modes(risorse.get());
        const auto* nomi = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(risorse.get()));
        std::map<xcb_randr_mode_t, std::string> avanzi;
        std::size_t inizio = 0;
        for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(risorse.get()); ++i) {
            std::string nome(nomi + inizio, modi[i].name_len);
            inizio += modi[i].name_len;
            if (auto finestra = padroneDelModo(nome); finestra && !padroneVivo(*finestra)) avanzi[modi[i].id] = nome;
        }
        if (avanzi.empty()) return;
        const auto* uscite = xcb_randr_get_screen_resources_current_outputs(risorse.get());
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(risorse.get()); ++i) {
            auto info = infoUscita(uscite[i], *risorse);
            if (!info) continue;
            const auto* suoi = xcb_randr_get_output_info_modes(info.get());
            std::vector<xcb_randr_mode_t> nostri;
            for (int k = 0; k < xcb_randr_get_output_info_modes_length(info.get()); ++k)
                if (avanzi.count(suoi[k])) nostri.push_back(suoi[k]);
            if (nostri.empty()) continue;
            if (info->crtc != XCB_NONE) spegni(uscite[i]);
            togliModi(uscite[i], nostri);
            togliProprieta(uscite[i]);
        }
        for (const auto& [id, nome] : avanzi) {
            if (!controlla(xcb_randr_destroy_mode_checked(c(), id))) {
                Log::line("VirtualDisplayHost", "⚠️ modo rimasto da un processo finito NON rimosso: " + nome +
                                                    " (errore X " + std::to_string(ultimoErrore_) + ")");
                continue;
            }
            Log::line("VirtualDisplayHost", "🧹 modo rimasto da un processo finito rimosso: " + nome);
        }
    }

    std::string nome_;
    std::shared_ptr<LoginSession> sessione_;
    std::shared_ptr<Displays> displays_;
    std::weak_ptr<RandRVirtualDisplayHost> self_;

    std::mutex mutex_;
    X11DisplayQuery::Connection connessione_;
    xcb_window_t radice_ = XCB_NONE;
    xcb_window_t padrone_ = XCB_NONE;
    bool randr12_ = false;
    std::int32_t ultimoErrore_ = 0;
    std::map<xcb_randr_output_t, Schermo> schermi_;
    xcb_randr_output_t precedente_ = XCB_NONE;
    // The last creation found every output in use.
    bool senzaUscite_ = false;
    std::uint32_t prossimaSerie_ = 1;

    std::mutex mutexEventi_;
    std::map<std::uint64_t, Osservatore> osservatori_;
    std::uint64_t prossimo_ = 0;
    DispatchQueue coda_{"orvanto.vdhost"};
    // Declared after the queue it runs on: it goes first.
    std::optional<ReadSource> sorgente_;
};

} // namespace

void VirtualDisplayHost::clearLeftovers(std::string displayName) {
    // A host removes what dead hosts left as it connects.
    RandRVirtualDisplayHost(std::move(displayName), nullptr);
}

std::shared_ptr<VirtualDisplayHost> VirtualDisplayHost::randr(std::string displayName,
                                                             std::shared_ptr<LoginSession> session) {
    auto host = std::make_shared<RandRVirtualDisplayHost>(std::move(displayName), std::move(session));
    host->setSelf(host);
    return host;
}

} // namespace orvanto
