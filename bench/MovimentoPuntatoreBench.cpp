// The latency of a pointer move, and of a text copied once, from A's X server
// to B's through one control session, beside the bare chains of the same
// stages, in one run.
//
// Two simulated machines joined by a Thunderbolt cable
// (tests/support/TwoMachines.hpp): A on Xvfb commands, B on the Xorg dummy,
// DUMMY1 1280x1024 turned on right of DUMMY0, obeys, with an allow for A
// stored. After the hand-over through A's right edge, the bench's source sends XTest
// relative moves of one pixel to A's server at a fixed rate, each stamped on
// CLOCK_MONOTONIC once flushed; a watcher in the same process reads
// XI_RawMotion on B's root and takes the time each move's position first
// shows there. The moves walk rows to and fro, one pixel further down at each
// turn, so that every move gives B a position of its own.
//
//   driver   the control engine in a process of its own on each side
//            (tests/e2e/MotoreControlloLato.cpp: the per-move path, no
//            windows), B told to allow A's key;
//   orvanto  two orvanto processes started as a user starts them, each on a
//            desktop read through its accessibility bus
//            (tests/support/DueOrvanto.hpp): Command in A's control window,
//            "Allow always" in B's;
//   bare     the same stages without them: a client reading raw motion on A
//            sends 32-byte messages over a plain TCP connection with
//            TCP_NODELAY across the cable, whose other end posts XTest
//            absolute motion on B;
//   floor    the bench alone: its source posting absolute moves straight to
//            B, read by the same watcher. This row is what the source and the
//            watcher cost; a difference between the rows above smaller than
//            it says nothing. The source's lateness on its own schedule is
//            shown beside each row.
//
// A move never seen while a later one was is folded into that one; a move
// never seen with none seen after it is lost. Targets, reported and never
// asserted: our median within 1 ms of the bare loop's, the p99 within 3 ms.
//
// The clipboard, in the same sessions: a program on A copies a text of its
// own once, after an idle pause (as users copy), and a watcher on B that
// XFixes tells of each new owner reads the text at once. Each copy is timed
// from the copying program's SetSelectionOwner to B's new owner and to the
// text read there. Its bare chain: an XFixes watcher on A reads the new text
// and sends it over a plain TCP connection across the cable, whose other end
// takes B's clipboard with it. Target, reported: ours within 20 ms of it.
// Each set-up that cannot be made here skips its rows with the reason.
//
//   sudo build/default/bench/MovimentoPuntatoreBench [seconds per rate, default 8]

#include "Misure.hpp"
#include "control/BordoDiUscita.hpp"
#include "foundation/L10n.hpp"
#include "platform/clipboard/TestClipboardClient.hpp"
#include "support/ChildProcess.hpp"
#include "support/DueOrvanto.hpp"
#include "support/TwoMachines.hpp"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <compare>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

std::int64_t adesso() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

struct Posizione {
    int x = 0, y = 0;
    auto operator<=>(const Posizione&) const = default;
};

// A move the source sent: where it takes B's pointer, when it was flushed,
// and how late that was on the source's own schedule.
struct Mossa {
    Posizione dove;
    std::int64_t partita;
    std::int64_t ritardo;
};

struct Vista {
    Posizione dove;
    std::int64_t quando;
};

// The delta of move `i`: rows of `riga` one-pixel steps, right then left,
// each turn one pixel down.
Posizione passo(std::size_t i) {
    constexpr std::size_t riga = 1200;
    if (i % (riga + 1) == riga) return {0, 1};
    return {(i / (riga + 1)) % 2 ? -1 : 1, 0};
}

// One client of an X server, with XInput 2's raw motion at hand.
class ConnessioneX {
  public:
    explicit ConnessioneX(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~ConnessioneX() { xcb_disconnect(c_); }
    ConnessioneX(const ConnessioneX&) = delete;
    ConnessioneX& operator=(const ConnessioneX&) = delete;

    bool connessa() const { return root_ != 0 && !xcb_connection_has_error(c_); }

    // Raw motion of every master on the root; false where XInput 2.1 is missing.
    bool motoGrezzo() {
        const auto* estensione = xcb_get_extension_data(c_, &xcb_input_id);
        if (!estensione || !estensione->present) return false;
        opcode_ = estensione->major_opcode;
        auto* versione = xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr);
        const bool adatta = versione && (versione->major_version > 2 || versione->minor_version >= 1);
        std::free(versione);
        if (!adatta) return false;
        struct {
            xcb_input_event_mask_t testa;
            std::uint32_t maschera;
        } scelta{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        auto* errore = xcb_request_check(c_, xcb_input_xi_select_events_checked(c_, root_, 1, &scelta.testa));
        std::free(errore);
        return !errore;
    }

    // Hands each raw motion's x and y (where it carries them) to `ciascuna`
    // until `avanti` turns false.
    void leggi(const std::atomic<bool>& avanti,
               const std::function<void(std::optional<double>, std::optional<double>)>& ciascuna) {
        pollfd attesa{xcb_get_file_descriptor(c_), POLLIN, 0};
        while (avanti && !xcb_connection_has_error(c_)) {
            ::poll(&attesa, 1, 20);
            while (xcb_generic_event_t* evento = xcb_poll_for_event(c_)) {
                const auto* generico = reinterpret_cast<const xcb_ge_generic_event_t*>(evento);
                if ((evento->response_type & 0x7f) == XCB_GE_GENERIC && generico->extension == opcode_ &&
                    generico->event_type == XCB_INPUT_RAW_MOTION) {
                    const auto* moto = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(evento);
                    const std::uint32_t* maschera = xcb_input_raw_button_press_valuator_mask(moto);
                    const xcb_input_fp3232_t* valori = xcb_input_raw_button_press_axisvalues(moto);
                    std::optional<double> xy[2];
                    int prossimo = 0;
                    for (int n = 0; n < 2 && n < moto->valuators_len * 32; ++n) {
                        if (!(maschera[0] & (1u << n))) continue;
                        xy[n] = valori[prossimo].integral + valori[prossimo].frac / 4294967296.0;
                        ++prossimo;
                    }
                    ciascuna(xy[0], xy[1]);
                }
                std::free(evento);
            }
        }
    }

    void muovi(bool relativa, int x, int y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, relativa, XCB_CURRENT_TIME, relativa ? XCB_NONE : root_,
                            static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
        xcb_flush(c_);
    }

    Posizione puntatore() {
        Posizione p;
        if (auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr)) {
            p = {r->root_x, r->root_y};
            std::free(r);
        }
        return p;
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    std::uint8_t opcode_ = 0;
};

// The watcher on B: every position raw motion shows there, with its time.
class Osservatore {
  public:
    explicit Osservatore(const std::string& display) : x_(display) {
        if (!x_.connessa()) errore = "the watcher cannot reach B's X server";
        else if (!x_.motoGrezzo()) errore = "B's X server offers no XInput 2.1 raw motion";
        else filo_ = std::thread([this] { leggi(); });
    }
    ~Osservatore() {
        avanti_ = false;
        if (filo_.joinable()) filo_.join();
    }

    // What it saw since the last call.
    std::vector<Vista> prendi() {
        std::lock_guard guardia(mutex_);
        return std::exchange(viste_, {});
    }

    // Whether `dove` shows within `attesa`.
    bool aspetta(Posizione dove, std::chrono::steady_clock::duration attesa) {
        std::unique_lock guardia(mutex_);
        return cambiata_.wait_for(guardia, attesa, [&] { return ultima_ == dove; });
    }

    std::string errore;

  private:
    void leggi() {
        Posizione qui;
        x_.leggi(avanti_, [&](std::optional<double> x, std::optional<double> y) {
            const std::int64_t quando = adesso();
            if (x) qui.x = static_cast<int>(std::lround(*x));
            if (y) qui.y = static_cast<int>(std::lround(*y));
            std::lock_guard guardia(mutex_);
            viste_.push_back({qui, quando});
            ultima_ = qui;
            cambiata_.notify_all();
        });
    }

    ConnessioneX x_;
    std::atomic<bool> avanti_{true};
    std::mutex mutex_;
    std::condition_variable cambiata_;
    std::vector<Vista> viste_;
    Posizione ultima_{-1, -1};
    std::thread filo_;
};

// Sends moves at `frequenza` per second for `durata`, to A relative from
// B's `inizio` or to B absolute, on its own connection.
std::vector<Mossa> invia(const std::string& display, bool relativa, Posizione inizio, int frequenza,
                         std::chrono::seconds durata) {
    ConnessioneX x(display);
    std::vector<Mossa> mosse;
    if (!x.connessa()) return mosse;
    const std::int64_t periodo = 1'000'000'000 / frequenza;
    const std::size_t quante = static_cast<std::size_t>(frequenza * durata.count());
    const std::int64_t partenza = adesso() + 10'000'000;
    Posizione dove = inizio;
    for (std::size_t i = 0; i < quante; ++i) {
        const std::int64_t ora = partenza + static_cast<std::int64_t>(i) * periodo;
        const timespec quando{static_cast<time_t>(ora / 1'000'000'000), static_cast<long>(ora % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &quando, nullptr) == EINTR) {
        }
        const Posizione d = passo(i);
        dove = {dove.x + d.x, dove.y + d.y};
        if (relativa)
            x.muovi(true, d.x, d.y);
        else
            x.muovi(false, dove.x, dove.y);
        const std::int64_t partita = adesso();
        mosse.push_back({dove, partita, partita - ora});
    }
    // A round trip before the connection closes: without it the server now
    // and then never took the last move.
    x.puntatore();
    return mosse;
}

struct Riga {
    Riga(std::string via, int frequenza, std::optional<std::string> saltata = std::nullopt)
        : via(std::move(via)), frequenza(frequenza), saltata(std::move(saltata)) {}

    std::string via;
    int frequenza;
    std::optional<std::string> saltata;
    std::vector<double> ms;
    std::size_t piegate = 0, perse = 0;
    double ritardoP99 = 0;
};

// Each move matched with when its position first showed on B.
void conta(Riga& riga, const std::vector<Mossa>& mosse, const std::vector<Vista>& viste) {
    std::map<Posizione, std::size_t> indice;
    for (std::size_t i = 0; i < mosse.size(); ++i)
        indice.emplace(mosse[i].dove, i);
    std::vector<std::optional<std::int64_t>> quando(mosse.size());
    std::optional<std::size_t> ultima;
    for (const Vista& v : viste) {
        const auto it = indice.find(v.dove);
        if (it == indice.end() || quando[it->second]) continue;
        quando[it->second] = v.quando;
        if (!ultima || it->second > *ultima) ultima = it->second;
    }
    std::vector<double> ritardi;
    for (std::size_t i = 0; i < mosse.size(); ++i) {
        ritardi.push_back(static_cast<double>(mosse[i].ritardo) / 1e6);
        if (quando[i])
            riga.ms.push_back(static_cast<double>(*quando[i] - mosse[i].partita) / 1e6);
        else if (ultima && i < *ultima)
            ++riga.piegate;
        else
            ++riga.perse;
    }
    if (!ritardi.empty()) riga.ritardoP99 = misure(ritardi).p99;
}

// One run at one rate: B's pointer left where it is, the moves sent, the
// last one waited for (at most 3 s), everything seen counted.
Riga misura(const std::string& via, const std::string& displayFonte, bool relativa, Osservatore& osservatore,
            Posizione inizio, int frequenza, std::chrono::seconds durata) {
    Riga riga(via, frequenza);
    osservatore.prendi();
    const auto mosse = invia(displayFonte, relativa, inizio, frequenza, durata);
    if (mosse.empty()) {
        riga.saltata = "the source cannot reach its X server";
        return riga;
    }
    osservatore.aspetta(mosse.back().dove, 3s);
    conta(riga, mosse, osservatore.prendi());
    return riga;
}

// B's pointer once it has kept still for 300 ms (at most 5 s).
Posizione puntatoreFermo(const std::string& display) {
    ConnessioneX x(display);
    Posizione prima = x.puntatore();
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < fine) {
        std::this_thread::sleep_for(300ms);
        const Posizione ora = x.puntatore();
        if (ora == prima) break;
        prima = ora;
    }
    return prima;
}

// --- The clipboard --------------------------------------------------------

// A new owner of one side's clipboard: when it was told, and its text with
// when that could be read.
struct ArrivoAppunti {
    std::string testo;
    std::int64_t proprietario;
    std::int64_t leggibile;
};

// A client that XFixes tells of every new owner of an X server's CLIPBOARD,
// and that reads the new owner's text at once, on a thread of its own.
class GuardiaAppunti {
  public:
    GuardiaAppunti(const std::string& display, std::function<void(const ArrivoAppunti&)> arrivo)
        : c_(xcb_connect(display.c_str(), nullptr)), arrivo_(std::move(arrivo)) {
        if (xcb_connection_has_error(c_)) {
            errore = "no clipboard watcher on " + display;
            return;
        }
        const xcb_screen_t* schermo = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        finestra_ = xcb_generate_id(c_);
        xcb_create_window(c_, 0, finestra_, schermo->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        appunti_ = atomo("CLIPBOARD");
        utf8_ = atomo("UTF8_STRING");
        approdo_ = atomo("_BANCO_APPUNTI");
        const auto* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
        auto* versione = xfixes && xfixes->present
                             ? xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr)
                             : nullptr;
        if (!versione) {
            errore = display + " offers no XFIXES";
            return;
        }
        std::free(versione);
        avviso_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_xfixes_select_selection_input(c_, finestra_, appunti_,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        xcb_flush(c_);
        filo_ = std::thread([this] { guarda(); });
    }
    ~GuardiaAppunti() {
        avanti_ = false;
        if (filo_.joinable()) filo_.join();
        xcb_disconnect(c_);
    }
    GuardiaAppunti(const GuardiaAppunti&) = delete;
    GuardiaAppunti& operator=(const GuardiaAppunti&) = delete;

    std::string errore;

  private:
    xcb_atom_t atomo(const char* nome) {
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome),
                                        nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    void guarda() {
        pollfd attesa{xcb_get_file_descriptor(c_), POLLIN, 0};
        std::int64_t proprietario = 0;
        while (avanti_ && !xcb_connection_has_error(c_)) {
            ::poll(&attesa, 1, 20);
            while (xcb_generic_event_t* evento = xcb_poll_for_event(c_)) {
                const std::uint8_t tipo = evento->response_type & 0x7f;
                if (tipo == avviso_) {
                    proprietario = adesso();
                    xcb_convert_selection(c_, finestra_, appunti_, utf8_, approdo_, XCB_CURRENT_TIME);
                    xcb_flush(c_);
                } else if (tipo == XCB_SELECTION_NOTIFY &&
                           reinterpret_cast<xcb_selection_notify_event_t*>(evento)->property != XCB_NONE) {
                    auto* r = xcb_get_property_reply(
                        c_, xcb_get_property(c_, 1, finestra_, approdo_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                        nullptr);
                    if (r) {
                        const auto* dati = static_cast<const char*>(xcb_get_property_value(r));
                        arrivo_({std::string(dati, dati + xcb_get_property_value_length(r)), proprietario, adesso()});
                        std::free(r);
                    }
                }
                std::free(evento);
            }
        }
    }

    xcb_connection_t* c_;
    std::function<void(const ArrivoAppunti&)> arrivo_;
    xcb_window_t finestra_ = 0;
    xcb_atom_t appunti_ = XCB_NONE, utf8_ = XCB_NONE, approdo_ = XCB_NONE;
    std::uint8_t avviso_ = 0;
    std::atomic<bool> avanti_{true};
    std::thread filo_;
};

// What the watcher on B saw, for the bench to wait on.
class ArriviAppunti {
  public:
    void aggiungi(const ArrivoAppunti& arrivo) {
        std::lock_guard guardia(mutex_);
        arrivi_.push_back(arrivo);
        cambiati_.notify_all();
    }
    // The arrival of `testo` within `attesa`; what came before it is dropped.
    std::optional<ArrivoAppunti> aspetta(const std::string& testo, std::chrono::steady_clock::duration attesa) {
        std::unique_lock guardia(mutex_);
        std::optional<ArrivoAppunti> trovato;
        cambiati_.wait_for(guardia, attesa, [&] {
            for (const auto& arrivo : arrivi_)
                if (arrivo.testo == testo) trovato = arrivo;
            return trovato.has_value();
        });
        arrivi_.clear();
        return trovato;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cambiati_;
    std::vector<ArrivoAppunti> arrivi_;
};

struct RigaAppunti {
    std::string via;
    std::optional<std::string> saltata;
    std::vector<double> proprietario, leggibile; // ms
    std::size_t perse = 0;
};

constexpr int copieSingole = 20;

// Single copies on A, as users copy: each text copied once, after an idle
// pause of its own (150 to 590 ms), timed from the copying program's
// SetSelectionOwner to B's new owner and to the text read there.
RigaAppunti misuraAppunti(const std::string& via, const std::string& displayA, const std::string& displayB) {
    RigaAppunti riga{via, std::nullopt, {}, {}, 0};
    ArriviAppunti arrivi;
    GuardiaAppunti guardia(displayB, [&](const ArrivoAppunti& a) { arrivi.aggiungi(a); });
    testclipboard::Proprietario copiatore(displayA);
    if (!guardia.errore.empty() || !copiatore.running()) {
        riga.saltata = guardia.errore.empty() ? "no copying program on A" : guardia.errore;
        return riga;
    }
    for (int i = 0; i < copieSingole; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 277) % 450));
        const std::string testo = "copiato una volta, " + via + " " + std::to_string(i);
        if (!copiatore.copia(testclipboard::testo(testo))) {
            ++riga.perse;
            continue;
        }
        const std::int64_t presa =
            std::chrono::duration_cast<std::chrono::nanoseconds>(copiatore.presaAlle().time_since_epoch()).count();
        const auto arrivo = arrivi.aspetta(testo, 3s);
        if (!arrivo) {
            ++riga.perse;
            continue;
        }
        riga.proprietario.push_back(static_cast<double>(arrivo->proprietario - presa) / 1e6);
        riga.leggibile.push_back(static_cast<double>(arrivo->leggibile - presa) / 1e6);
    }
    return riga;
}

// --- Ours -----------------------------------------------------------------

// The control engine's process on one side, fed lines on its standard input.
class Lato {
  public:
    Lato(const TwoMachines& macchine, const TwoMachines::Side& lato) {
        auto argv = TwoMachines::enter(lato);
        argv.push_back(MOTORE_CONTROLLO);
        processo_ = spawnChild(std::move(argv), macchine.environment(lato, lato.name), true, true);
    }
    ~Lato() {
        if (processo_.pid > 0) {
            ::kill(processo_.pid, SIGKILL);
            waitForChild(processo_.pid);
        }
        for (int fd : {processo_.input, processo_.output})
            if (fd >= 0) ::close(fd);
    }
    Lato(const Lato&) = delete;
    Lato& operator=(const Lato&) = delete;

    void scrivi(const std::string& comando) {
        const std::string riga = comando + "\n";
        (void)!::write(processo_.input, riga.data(), riga.size());
    }
    // The rest of the next line that begins with `inizio`, within `attesa`.
    std::optional<std::string> riga(const std::string& inizio, std::chrono::steady_clock::duration attesa = 20s) {
        return lineStartingWith(processo_.output, inizio, attesa, lette);
    }

    std::string lette;

  private:
    ChildProcess processo_;
};

// Pushes A's pointer through its right edge as a hand does, again until
// `passato` sees control handed to B within the time it is given (the edge
// may take a moment to be watched after A says it is ready).
bool spingiFinchePassa(const std::string& displayA,
                       const std::function<bool(std::chrono::steady_clock::duration)>& passato) {
    ConnessioneX mano(displayA);
    for (int volta = 0; volta < 10; ++volta) {
        mano.muovi(false, 1919, 540);
        for (int i = 0; i < 15; ++i) {
            mano.muovi(true, 3, 0);
            mano.puntatore();
        }
        if (passato(2s)) return true;
    }
    return false;
}

// The line A logs once its edge leads to B.
std::string bordoPronto() {
    return L10n::format("pcl.porta.cursore.bordo.continua", {BordoDiUscita(BordoDiUscita::destro).descrizione()});
}

std::vector<Riga> saltate(const std::string& via, const std::string& perche, const std::vector<int>& frequenze) {
    std::vector<Riga> righe;
    for (const int frequenza : frequenze)
        righe.emplace_back(via, frequenza, perche);
    return righe;
}

// B's second monitor turned on right of the first, and the watcher on B's
// server; why not, when either cannot be.
std::optional<std::string> prepara(TwoMachines& macchine, std::optional<Osservatore>& osservatore) {
    if (!macchine.ready()) return macchine.failure();
    if (!macchine.sender().display->enableOutput("DUMMY1", 1280, 1024, "--right-of", "DUMMY0"))
        return "DUMMY1 cannot be turned on at B";
    osservatore.emplace(macchine.sender().display->name());
    if (!osservatore->errore.empty()) return osservatore->errore;
    return std::nullopt;
}

// The rows of `via` at each rate, on a session made unless `perche` says why not.
std::vector<Riga> righeDi(const std::string& via, const std::optional<std::string>& perche, TwoMachines& macchine,
                          Osservatore& osservatore, const std::vector<int>& frequenze, std::chrono::seconds durata) {
    if (perche) return saltate(via, *perche, frequenze);
    // Away from B's left edge, where the pointer would come back.
    ConnessioneX(macchine.receiver().display->name()).muovi(true, 200, 0);
    std::vector<Riga> righe;
    for (const int frequenza : frequenze) {
        const Posizione inizio = puntatoreFermo(macchine.sender().display->name());
        righe.push_back(
            misura(via, macchine.receiver().display->name(), true, osservatore, inizio, frequenza, durata));
    }
    return righe;
}

// One session of the two drivers, control handed to B; why not, when it
// cannot be made (both drivers' lines go to standard error).
std::optional<std::string> sessioneDriver(TwoMachines& macchine, Lato& a, Lato& b) {
    const auto perche = [&](const char* cosa) {
        std::fprintf(stderr, "--- A\n%s--- B\n%s", a.lette.c_str(), b.lette.c_str());
        return std::optional<std::string>(cosa);
    };
    const auto chiaveA = a.riga("chiave ");
    if (!chiaveA || !b.riga("chiave ")) return perche("an engine did not start");
    b.scrivi("consenti " + *chiaveA);
    b.scrivi("accendi");
    const auto porta = b.riga("stato inAscolto ");
    if (!porta) return perche("B does not listen");
    a.scrivi("comanda " + *porta + " " + macchine.sender().address);
    if (!b.riga("stato collegato ") || !a.riga("riga " + bordoPronto())) return perche("no session");
    const auto passato = [&](std::chrono::steady_clock::duration attesa) {
        return a.riga("riga " + L10n::text("pcl.controllo.passato.all.altro"), attesa).has_value();
    };
    if (!spingiFinchePassa(macchine.receiver().display->name(), passato)) return perche("no hand-over");
    return std::nullopt;
}

std::vector<Riga> driver(TwoMachines& macchine, Osservatore& osservatore, const std::vector<int>& frequenze,
                         std::chrono::seconds durata, std::vector<RigaAppunti>& appunti) {
    Lato a(macchine, macchine.receiver());
    Lato b(macchine, macchine.sender());
    const auto perche = sessioneDriver(macchine, a, b);
    auto righe = righeDi("driver", perche, macchine, osservatore, frequenze, durata);
    appunti.push_back(perche ? RigaAppunti{"driver", perche, {}, {}, 0}
                             : misuraAppunti("driver", macchine.receiver().display->name(),
                                             macchine.sender().display->name()));
    a.scrivi("esci");
    b.scrivi("esci");
    return righe;
}

// A showing control of that name and role in the showing top-level window
// `titolo` (windows overlap, and two may hold a control of one name).
std::optional<AccessibleNode> nellaFinestra(SideDesktop& scrivania, const std::string& titolo,
                                            const std::string& nome, std::uint32_t ruolo) {
    bool dentro = false;
    for (const auto& n : scrivania.reader().nodes()) {
        if (n.depth <= 2)
            dentro = n.depth == 2 && n.name == titolo && n.showing();
        else if (dentro && n.name == nome && n.role == ruolo && n.showing())
            return n;
    }
    return std::nullopt;
}

bool mostra(SideDesktop& scrivania, const std::string& titolo, const std::string& nome, std::uint32_t ruolo) {
    return TwoMachines::waitUntil([&] { return nellaFinestra(scrivania, titolo, nome, ruolo).has_value(); }, 60s);
}

// Clicks that control once it has kept its place for 600 ms: a window
// manager places a window after it first reports where it is.
bool premi(SideDesktop& scrivania, const std::string& titolo, const std::string& nome) {
    std::optional<AccessibleNode> trovato, prima;
    auto fermoDa = std::chrono::steady_clock::now();
    const bool fermo = TwoMachines::waitUntil(
        [&] {
            trovato = nellaFinestra(scrivania, titolo, nome, AccessibleNode::pushButton);
            if (!trovato || !prima || !(trovato->extents == prima->extents)) fermoDa = std::chrono::steady_clock::now();
            prima = trovato;
            return trovato && std::chrono::steady_clock::now() - fermoDa >= 600ms;
        },
        60s);
    if (fermo) scrivania.click(*trovato);
    return fermo;
}

// One session of the two orvanto processes, made through their windows:
// Command in A's control window, opened from the start window's control
// row, and "Allow always" in B's. Why not, when it cannot be made (both logs
// go to standard error).
std::optional<std::string> sessioneOrvanto(DueOrvanto& due, MachineProcess& a, MachineProcess& b) {
    SideDesktop& scrivaniaA = due.b();
    SideDesktop& scrivaniaB = due.a();
    const auto perche = [&](const char* cosa) {
        std::fprintf(stderr, "--- A\n%s\n%s--- B\n%s\n%s", a.log().c_str(), scrivaniaA.reader().dump().c_str(),
                     b.log().c_str(), scrivaniaB.reader().dump().c_str());
        return std::optional<std::string>(cosa);
    };
    const auto nelLog = [](MachineProcess& p, const std::string& riga, std::chrono::steady_clock::duration attesa) {
        return TwoMachines::waitUntil([&] { return p.log().find(riga) != std::string::npos; }, attesa);
    };
    const std::string avvio = "Orvanto", controllo = L10n::text("pc.window.title");
    const std::string nomeB = due.machines().sender().computerName;
    if (!mostra(scrivaniaA, avvio, L10n::format("rolepicker.control.entry", {nomeB, "Thunderbolt"}),
                AccessibleNode::comboBox))
        return perche("A's start window does not list B");
    if (!premi(scrivaniaA, avvio, L10n::text("rolepicker.control.settings"))) return perche("no control row on A");
    if (!mostra(scrivaniaA, controllo, L10n::format("pc.found.entry", {nomeB, "Thunderbolt"}),
                AccessibleNode::comboBox))
        return perche("A's control window does not list B");
    if (!premi(scrivaniaA, controllo, L10n::text("pc.found.command"))) return perche("no Command on A");
    if (!premi(scrivaniaB, controllo, L10n::text("pc.pair.always"))) return perche("no request on B");
    if (!nelLog(a, bordoPronto(), 30s)) return perche("no session");
    const auto passato = [&](std::chrono::steady_clock::duration attesa) {
        return nelLog(a, L10n::text("pcl.controllo.passato.all.altro"), attesa);
    };
    if (!spingiFinchePassa(due.machines().receiver().display->name(), passato)) return perche("no hand-over");
    return std::nullopt;
}

std::vector<Riga> dueOrvanto(const std::vector<int>& frequenze, std::chrono::seconds durata,
                             std::vector<RigaAppunti>& appunti) {
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    std::optional<Osservatore> osservatore;
    const auto perche = due.ready() ? prepara(due.machines(), osservatore) : due.failure();
    if (perche) {
        appunti.push_back({"orvanto", perche, {}, {}, 0});
        return saltate("orvanto", *perche, frequenze);
    }
    const auto a = due.b().start({ORVANTO_EXECUTABLE}, "orvanto");
    const auto b = due.a().start({ORVANTO_EXECUTABLE}, "orvanto");
    const auto sessione = sessioneOrvanto(due, *a, *b);
    auto righe = righeDi("orvanto", sessione, due.machines(), *osservatore, frequenze, durata);
    appunti.push_back(sessione ? RigaAppunti{"orvanto", sessione, {}, {}, 0}
                               : misuraAppunti("orvanto", due.machines().receiver().display->name(),
                                               due.machines().sender().display->name()));
    return righe;
}

// --- Bare -----------------------------------------------------------------

// A TCP socket of the network namespace `nome`.
int presaIn(const std::string& nome) {
    int presa = -1;
    std::thread([&] {
        const int ns = ::open(("/run/netns/" + nome).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) presa = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (ns >= 0) ::close(ns);
    }).join();
    return presa;
}

bool tuttoDa(int presa, void* dati, std::size_t quanti, const std::atomic<bool>& avanti) {
    auto* p = static_cast<char*>(dati);
    while (quanti > 0 && avanti) {
        pollfd attesa{presa, POLLIN, 0};
        if (::poll(&attesa, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(presa, p, quanti, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        quanti -= static_cast<std::size_t>(n);
    }
    return quanti == 0;
}

bool tuttoA(int presa, const void* dati, std::size_t quanti) {
    const auto* p = static_cast<const char*>(dati);
    while (quanti > 0) {
        const ssize_t n = ::send(presa, p, quanti, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        quanti -= static_cast<std::size_t>(n);
    }
    return true;
}

// A plain TCP connection with TCP_NODELAY across the cable: `uscita` in A's
// network, `entrata` its other end in B's.
struct CavoNudo {
    explicit CavoNudo(TwoMachines& macchine) {
        ascolto = presaIn(macchine.sender().netns);
        uscita = presaIn(macchine.receiver().netns);
        sockaddr_in indirizzo{};
        indirizzo.sin_family = AF_INET;
        ::inet_pton(AF_INET, macchine.sender().address.c_str(), &indirizzo.sin_addr);
        socklen_t lunghezza = sizeof indirizzo;
        const int si = 1;
        if (ascolto < 0 || uscita < 0 ||
            ::bind(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            ::listen(ascolto, 1) != 0 ||
            ::getsockname(ascolto, reinterpret_cast<sockaddr*>(&indirizzo), &lunghezza) != 0 ||
            ::connect(uscita, reinterpret_cast<sockaddr*>(&indirizzo), sizeof indirizzo) != 0 ||
            (entrata = ::accept4(ascolto, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
            errore = std::string("no TCP connection across the cable: ") + std::strerror(errno);
            return;
        }
        ::setsockopt(uscita, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
        ::setsockopt(entrata, IPPROTO_TCP, TCP_NODELAY, &si, sizeof si);
    }
    ~CavoNudo() {
        for (int fd : {ascolto, uscita, entrata})
            if (fd >= 0) ::close(fd);
    }
    CavoNudo(const CavoNudo&) = delete;
    CavoNudo& operator=(const CavoNudo&) = delete;

    int ascolto = -1, uscita = -1, entrata = -1;
    std::string errore;
};

// The bare loop: raw motion read on A, one 32-byte message per move across
// the cable, XTest absolute motion on B from `inizio` on.
class AnelloNudo {
  public:
    AnelloNudo(TwoMachines& macchine, Posizione inizio) : a_(macchine.receiver().display->name()),
                                                           b_(macchine.sender().display->name()), cavo_(macchine) {
        if (!a_.connessa() || !b_.connessa() || !a_.motoGrezzo()) {
            errore = "the bare loop cannot reach the X servers";
            return;
        }
        if (!cavo_.errore.empty()) {
            errore = cavo_.errore;
            return;
        }
        fili_.emplace_back([this] { leggiA(); });
        fili_.emplace_back([this, inizio] { scriviB(inizio); });
    }
    ~AnelloNudo() {
        avanti_ = false;
        for (auto& filo : fili_)
            filo.join();
    }

    std::string errore;

  private:
    struct Messaggio {
        std::uint64_t numero;
        double dx, dy;
        std::uint64_t riservato;
    };
    static_assert(sizeof(Messaggio) == 32);

    void leggiA() {
        std::uint64_t numero = 0;
        a_.leggi(avanti_, [&](std::optional<double> dx, std::optional<double> dy) {
            const Messaggio m{numero++, dx.value_or(0), dy.value_or(0), 0};
            tuttoA(cavo_.uscita, &m, sizeof m);
        });
    }

    void scriviB(Posizione inizio) {
        double x = inizio.x, y = inizio.y;
        Messaggio m{};
        while (tuttoDa(cavo_.entrata, &m, sizeof m, avanti_)) {
            x += m.dx;
            y += m.dy;
            b_.muovi(false, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        }
    }

    ConnessioneX a_, b_;
    CavoNudo cavo_;
    std::atomic<bool> avanti_{true};
    std::vector<std::thread> fili_;
};

Riga nuda(TwoMachines& macchine, Osservatore& osservatore, int frequenza, std::chrono::seconds durata) {
    const Posizione inizio = puntatoreFermo(macchine.sender().display->name());
    AnelloNudo anello(macchine, inizio);
    if (!anello.errore.empty()) return Riga("bare", frequenza, anello.errore);
    return misura("bare", macchine.receiver().display->name(), true, osservatore, inizio, frequenza, durata);
}

// The bare clipboard chain: a watcher on A reads each new text and sends it
// over plain TCP across the cable, whose other end takes B's clipboard with
// it as a plain selection owner does.
class CatenaNudaAppunti {
  public:
    explicit CatenaNudaAppunti(TwoMachines& macchine)
        : cavo_(macchine), proprietarioB_(macchine.sender().display->name()) {
        if (!cavo_.errore.empty()) {
            errore = cavo_.errore;
            return;
        }
        if (!proprietarioB_.running()) {
            errore = "no bare owner on B";
            return;
        }
        guardiaA_.emplace(macchine.receiver().display->name(), [this](const ArrivoAppunti& a) {
            const auto lunghezza = static_cast<std::uint32_t>(a.testo.size());
            tuttoA(cavo_.uscita, &lunghezza, sizeof lunghezza);
            tuttoA(cavo_.uscita, a.testo.data(), a.testo.size());
        });
        if (!guardiaA_->errore.empty()) {
            errore = guardiaA_->errore;
            return;
        }
        filo_ = std::thread([this] { prendiB(); });
    }
    ~CatenaNudaAppunti() {
        avanti_ = false;
        if (filo_.joinable()) filo_.join();
    }

    std::string errore;

  private:
    void prendiB() {
        std::uint32_t lunghezza = 0;
        while (tuttoDa(cavo_.entrata, &lunghezza, sizeof lunghezza, avanti_)) {
            std::string testo(lunghezza, '\0');
            if (!tuttoDa(cavo_.entrata, testo.data(), testo.size(), avanti_)) return;
            proprietarioB_.copia(testclipboard::testo(std::move(testo)));
        }
    }

    CavoNudo cavo_;
    testclipboard::Proprietario proprietarioB_;
    std::optional<GuardiaAppunti> guardiaA_;
    std::atomic<bool> avanti_{true};
    std::thread filo_;
};

RigaAppunti nudaAppunti(TwoMachines& macchine) {
    CatenaNudaAppunti catena(macchine);
    if (!catena.errore.empty()) return {"bare", catena.errore, {}, {}, 0};
    return misuraAppunti("bare", macchine.receiver().display->name(), macchine.sender().display->name());
}

std::string carico() {
    std::ifstream file("/proc/loadavg");
    std::string uno, cinque, quindici;
    file >> uno >> cinque >> quindici;
    return uno + " " + cinque + " " + quindici;
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds durata(argc > 1 ? std::max(2, std::atoi(argv[1])) : 8);
    std::signal(SIGPIPE, SIG_IGN);
    // The texts looked for in the logs, in the language the processes are given.
    ::setenv("LANG", "en_GB.UTF-8", 1);
    const std::vector<int> frequenze{125, 1000};
    const std::string caricoPrima = carico();
    std::vector<Riga> righe;
    std::vector<RigaAppunti> appunti;
    const auto aggiungi = [&](std::vector<Riga> altre) {
        for (Riga& r : altre)
            righe.push_back(std::move(r));
    };
    {
        TwoMachines macchine(ORVANTO_SOURCE_DIR, true);
        std::optional<Osservatore> osservatore;
        const auto perche = prepara(macchine, osservatore);
        if (perche) {
            for (const char* via : {"driver", "bare", "floor"})
                aggiungi(saltate(via, *perche, frequenze));
            for (const char* via : {"driver", "bare"})
                appunti.push_back({via, perche, {}, {}, 0});
        } else {
            aggiungi(driver(macchine, *osservatore, frequenze, durata, appunti));
            for (const int frequenza : frequenze) {
                righe.push_back(nuda(macchine, *osservatore, frequenza, durata));
                const Posizione inizio = puntatoreFermo(macchine.sender().display->name());
                righe.push_back(misura("floor", macchine.sender().display->name(), false, *osservatore, inizio,
                                       frequenza, durata));
            }
            appunti.push_back(nudaAppunti(macchine));
        }
    }
    aggiungi(dueOrvanto(frequenze, durata, appunti));

    std::printf("\nPointer move from A's X server to B's, %lld s per rate after the hand-over\n",
                static_cast<long long>(durata.count()));
    std::printf("load average before: %s, after: %s (%u cores)\n", caricoPrima.c_str(), carico().c_str(),
                std::thread::hardware_concurrency());
    std::printf("%-8s %8s %10s %10s %7s %7s %5s %16s\n", "", "moves/s", "median ms", "p99 ms", "seen", "folded",
                "lost", "source late p99");
    std::map<int, std::map<std::string, Misure>> perFrequenza;
    for (const int frequenza : frequenze)
        for (const char* via : {"driver", "orvanto", "bare", "floor"})
            for (const Riga& r : righe) {
                if (r.frequenza != frequenza || r.via != via) continue;
                if (r.saltata) {
                    std::printf("%-8s %8d   skipped: %s\n", r.via.c_str(), r.frequenza, r.saltata->c_str());
                    continue;
                }
                if (r.ms.empty()) {
                    std::printf("%-8s %8d   no move seen on B (%zu lost)\n", r.via.c_str(), r.frequenza, r.perse);
                    continue;
                }
                const Misure m = misure(r.ms);
                perFrequenza[frequenza][r.via] = m;
                std::printf("%-8s %8d %10.2f %10.2f %7zu %7zu %5zu %13.2f ms\n", r.via.c_str(), r.frequenza,
                            m.mediana, m.p99, r.ms.size(), r.piegate, r.perse, r.ritardoP99);
            }
    std::printf("floor: the bench's own source and watcher alone (XTest absolute on B, read back on B)\n");
    for (const auto& [frequenza, vie] : perFrequenza)
        for (const char* via : {"driver", "orvanto"}) {
            if (!vie.contains(via) || !vie.contains("bare")) continue;
            const Misure& o = vie.at(via);
            const Misure& n = vie.at("bare");
            std::printf("targets at %d/s (not asserted): %s - bare, median %+.2f ms (<= 1), p99 %+.2f ms (<= 3)\n",
                        frequenza, via, o.mediana - n.mediana, o.p99 - n.p99);
        }

    std::printf("\nClipboard text copied on A, read on B: %d single copies 150-590 ms apart, from the copying\n"
                "program's SetSelectionOwner to B's new clipboard owner and to the text read there\n",
                copieSingole);
    std::printf("%-8s %12s %10s %14s %10s %5s\n", "", "owner ms", "max", "readable ms", "max", "lost");
    std::map<std::string, Misure> leggibili;
    for (const char* via : {"driver", "orvanto", "bare"})
        for (const RigaAppunti& r : appunti) {
            if (r.via != via) continue;
            if (r.saltata) {
                std::printf("%-8s   skipped: %s\n", r.via.c_str(), r.saltata->c_str());
                continue;
            }
            if (r.leggibile.empty()) {
                std::printf("%-8s   no copy seen on B (%zu lost)\n", r.via.c_str(), r.perse);
                continue;
            }
            const Misure p = misure(r.proprietario);
            const Misure l = misure(r.leggibile);
            leggibili[r.via] = l;
            std::printf("%-8s %12.2f %10.2f %14.2f %10.2f %5zu\n", r.via.c_str(), p.mediana,
                        *std::max_element(r.proprietario.begin(), r.proprietario.end()), l.mediana,
                        *std::max_element(r.leggibile.begin(), r.leggibile.end()), r.perse);
        }
    for (const char* via : {"driver", "orvanto"})
        if (leggibili.contains(via) && leggibili.contains("bare"))
            std::printf("target (not asserted): %s - bare, readable median %+.2f ms (<= 20)\n", via,
                        leggibili.at(via).mediana - leggibili.at("bare").mediana);
    return 0;
}
