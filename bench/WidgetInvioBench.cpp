// What the send widget's drag watch costs orvanto while the user drags:
// XTest holds button 1 down on A's X server and moves the pointer by one
// pixel at a time, 1000 moves a second for ten seconds (a fast mouse),
// round a square in the middle of the screen, far from every corner, so
// that the widget stays hidden and every move reaches its corner check.
// One run, side by side:
//
//   angolo  orvanto with the widget in corner mode: its raw-event reader
//           folds the moves, the main thread reads the pointer once a hop;
//   off     orvanto with the widget switched off: what the rest of orvanto
//           (its other readers of raw input) spends on the same drag;
//   bare    a client of the bench selecting XI_RawMotion on the root and
//           reading each event, alone on the server.
//
// Two simulated machines joined by a Thunderbolt cable
// (tests/support/TwoMachines.hpp): A, Xorg with the dummy driver at
// 1920×1080 under openbox, runs orvanto as a fresh user does, with file
// transfer switched on by itself; B runs the file peer program's engine,
// A's partner. Each orvanto row waits for the partner (and, in corner
// mode, for a drag into the corner to show the widget) before it measures.
// Shown: the main thread's CPU time (its schedstat), the whole process's
// (in clock ticks of 10 ms), and the bare client's thread's, over the ten
// seconds, for orvanto also over ten seconds with the pointer still before
// the drag; the moves sent and how many left more than 1 ms late on their
// schedule. What bounds it: the cores it is given, shared by the bench's
// own driver, both X servers and orvanto; a late driver sends the same
// moves in bursts, which fold into fewer hops. A difference between rows
// smaller than the two still rows' difference says nothing. Printed, never
// asserted.
//
//   sudo taskset -c <cores> build/default/bench/WidgetInvioBench

#include "TempoCpu.hpp"
#include "e2e/ComandiMotore.hpp"
#include "support/ScreenReader.hpp"
#include "support/SideHelpers.hpp"
#include "support/TestWindowManager.hpp"
#include "support/TwoMachines.hpp"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

constexpr int movesPerSecond = 1000;
constexpr int seconds = 10;

std::int64_t monotonic() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Nanoseconds a thread of a process has run, from its schedstat.
std::optional<std::int64_t> threadCpu(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    std::int64_t ns = 0;
    if (!(in >> ns)) return std::nullopt;
    return ns;
}

// A hand on A's X server through XTest.
class Hand {
  public:
    explicit Hand(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Hand() { xcb_disconnect(c_); }
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;
    bool connected() const { return root_ != 0 && !xcb_connection_has_error(c_); }

    void jump(int x, int y) { fake(XCB_MOTION_NOTIFY, 0, x, y, root_); }
    void button(bool down) { fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, 0, 0, XCB_NONE); }

    struct Drive {
        int sent = 0;
        int late = 0; // more than 1 ms after its time
    };
    // Button 1 down, one-pixel moves round a 200-pixel square from where
    // the pointer is, at their rate for the bench's seconds, then up.
    Drive drive() {
        Drive d;
        button(true);
        const std::int64_t start = monotonic();
        const std::int64_t step = 1'000'000'000 / movesPerSecond;
        for (int i = 0; i < movesPerSecond * seconds; ++i) {
            const std::int64_t due = start + i * step;
            timespec at{static_cast<time_t>(due / 1'000'000'000), static_cast<long>(due % 1'000'000'000)};
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            if (monotonic() - due > 1'000'000) ++d.late;
            const int side = (i / 200) % 4;
            const int dx = side == 0 ? 1 : side == 2 ? -1 : 0;
            const int dy = side == 1 ? 1 : side == 3 ? -1 : 0;
            xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, static_cast<std::int16_t>(dx),
                                static_cast<std::int16_t>(dy), 0);
            xcb_flush(c_);
            ++d.sent;
        }
        button(false);
        return d;
    }

  private:
    void fake(std::uint8_t type, std::uint8_t detail, int x, int y, xcb_window_t where) {
        xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, where, static_cast<std::int16_t>(x),
                            static_cast<std::int16_t>(y), 0);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// The bare client: XI_RawMotion selected on the root, each event read and
// counted on a thread of its own until told to stop.
class BareReader {
  public:
    explicit BareReader(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const auto* extension = xcb_get_extension_data(c_, &xcb_input_id);
        if (!extension || !extension->present) return;
        opcode_ = extension->major_opcode;
        auto* version = xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr);
        const bool fits = version && (version->major_version > 2 || version->minor_version >= 2);
        std::free(version);
        if (!fits) return;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } choice{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        auto* error = xcb_request_check(c_, xcb_input_xi_select_events_checked(c_, root, 1, &choice.head));
        selected_ = !error;
        std::free(error);
    }
    ~BareReader() {
        stop();
        xcb_disconnect(c_);
    }
    BareReader(const BareReader&) = delete;
    BareReader& operator=(const BareReader&) = delete;

    bool ready() const { return selected_; }
    void start() {
        thread_ = std::thread([this] {
            timespec begin{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
            pollfd wait{xcb_get_file_descriptor(c_), POLLIN, 0};
            while (running_ && !xcb_connection_has_error(c_)) {
                ::poll(&wait, 1, 20);
                while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                    if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == opcode_ &&
                        generic->event_type == XCB_INPUT_RAW_MOTION)
                        ++events_;
                    std::free(event);
                }
            }
            timespec end{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            cpu_ = (end.tv_sec - begin.tv_sec) * 1'000'000'000LL + (end.tv_nsec - begin.tv_nsec);
        });
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }
    std::int64_t cpu() const { return cpu_; }
    int events() const { return events_; }

  private:
    xcb_connection_t* c_;
    std::uint8_t opcode_ = 0;
    bool selected_ = false;
    std::atomic<bool> running_{true};
    std::atomic<int> events_{0};
    std::int64_t cpu_ = 0;
    std::thread thread_;
};

void row(const char* name, std::optional<std::int64_t> main, std::optional<std::int64_t> whole,
         const Hand::Drive& d, const std::string& note = "") {
    const auto ms = [](std::optional<std::int64_t> ns) {
        char text[32];
        if (ns)
            std::snprintf(text, sizeof text, "%9.1f ms", *ns / 1e6);
        else
            std::snprintf(text, sizeof text, "%12s", "-");
        return std::string(text);
    };
    std::printf("%-12s %s %s %8d %8d  %s\n", name, ms(main).c_str(), ms(whole).c_str(), d.sent, d.late,
                note.c_str());
    std::fflush(stdout);
}

std::size_t connectedTo(const MachineProcess& peer, const std::string& computer) {
    std::size_t n = 0;
    for (const auto& line : lines(peer.log(), "stato connected "))
        if (line.find("\t" + computer + "\t") != std::string::npos) ++n;
    return n;
}

// A viewable square of the widget's default size on A's screen.
bool widgetShows(ScreenReader& screen) {
    for (const auto& w : screen.windows())
        if (w.rect.width == 132 && w.rect.height == 132) return true;
    return false;
}

} // namespace

int main() {
    TwoMachines machines(ORVANTO_SOURCE_DIR, true);
    if (!machines.ready()) {
        std::printf("skipped: %s\n", machines.failure().c_str());
        return 0;
    }
    auto& a = machines.sender();
    const std::string display = a.display->name();
    TestWindowManager manager(display);
    if (!manager.running()) {
        std::printf("skipped: openbox: %s\n", manager.failure().c_str());
        return 0;
    }
    Hand hand(display);
    ScreenReader screen(display);
    if (!hand.connected() || !screen.connected()) {
        std::printf("skipped: A's X server cannot be reached\n");
        return 0;
    }
    ::chmod(machines.folder().c_str(), 0777);
    ComandiMotore commands(machines.folder() / "peer.fifo");
    auto peer = commands.avvia(machines, machines.receiver(), "peer");

    std::printf("%d one-pixel moves a second for %d s, button 1 down, on Xorg dummy 1920x1080\n", movesPerSecond,
                seconds);
    std::printf("%-12s %12s %12s %8s %8s\n", "", "main thread", "process", "moves", "late");
    for (auto [name, settings] :
         {std::pair{"angolo", R"({"trasferimento.automatico": true, "trasferimento.widget.modo": 1})"},
          std::pair{"off", R"({"trasferimento.automatico": true, "trasferimento.widget.acceso": false})"}}) {
        const auto folder = machines.folder() / name / "config" / "orvanto";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "com%2Enorvel%2Eorvanto.json") << settings;
        const std::size_t before = connectedTo(*peer, a.computerName);
        auto app = machines.start(a, name, {ORVANTO_EXECUTABLE});
        const bool partnered = TwoMachines::waitUntil(
            [&] {
                return app->log().find("[Trasferimento] in ascolto sulla porta ") != std::string::npos &&
                       connectedTo(*peer, a.computerName) > before;
            },
            90s);
        bool watching = std::string(name) != "angolo";
        if (partnered && !watching) {
            // A drag into the bottom-right corner shows the widget once A has its partner.
            watching = TwoMachines::waitUntil(
                [&] {
                    hand.jump(960, 540);
                    hand.button(true);
                    hand.jump(1910, 1070);
                    const bool shown = TwoMachines::waitUntil([&] { return widgetShows(screen); }, 1s);
                    hand.jump(960, 540);
                    hand.button(false);
                    return shown;
                },
                60s);
            TwoMachines::waitUntil([&] { return !widgetShows(screen); }, 5s);
        }
        if (!partnered || !watching) {
            row(name, std::nullopt, std::nullopt, {},
                partnered ? "skipped: no drag showed the widget" : "skipped: orvanto found no partner");
            app->signal(SIGTERM);
            app->exitWithin(30s);
            continue;
        }
        // Settled: what starting and the probe left running ends first.
        std::this_thread::sleep_for(2s);
        hand.jump(860, 440);
        const pid_t pid = app->pid();
        std::string comm;
        std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> comm;
        const std::string measured = comm == "orvanto" ? "" : "(measured: " + comm + ")";
        const auto spent = [](std::optional<std::int64_t> b, std::optional<std::int64_t> e) {
            return b && e ? std::optional(*e - *b) : std::nullopt;
        };
        // The same seconds with the pointer still: what orvanto spends anyway.
        auto main0 = threadCpu(pid, pid);
        auto whole0 = tempoCpu(pid);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        auto main1 = threadCpu(pid, pid);
        auto whole1 = tempoCpu(pid);
        row((std::string(name) + " still").c_str(), spent(main0, main1), spent(whole0, whole1), {}, measured);
        main0 = threadCpu(pid, pid);
        whole0 = tempoCpu(pid);
        const Hand::Drive d = hand.drive();
        main1 = threadCpu(pid, pid);
        whole1 = tempoCpu(pid);
        row(name, spent(main0, main1), spent(whole0, whole1), d, measured);
        app->signal(SIGTERM);
        app->exitWithin(30s);
    }

    BareReader bare(display);
    if (!bare.ready()) {
        row("bare", std::nullopt, std::nullopt, {}, "skipped: no XInput 2.2 raw motion on A's server");
    } else {
        hand.jump(860, 440);
        bare.start();
        std::this_thread::sleep_for(200ms);
        const Hand::Drive d = hand.drive();
        std::this_thread::sleep_for(200ms);
        bare.stop();
        row("bare", bare.cpu(), std::nullopt, d, std::to_string(bare.events()) + " raw motions read");
    }

    commands.di("esci");
    peer->exitWithin(30s);
    return 0;
}
