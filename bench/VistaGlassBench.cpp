// The screen view, from a paint to the decoded picture: from the moment
// frame N of the moving pattern is painted on B's main monitor (1920 × 1080,
// the painter's request done, CLOCK_MONOTONIC) to the moment a picture
// showing frame N comes out of the decoder on A, at 30 frames a second.
//
// Ours: the two simulated machines joined by a Thunderbolt cable
// (tests/support/DueOrvanto.hpp); B, a real orvanto started as its user
// starts it, obeys; A runs the commanding device (tests/e2e/PeerVista.cpp),
// allowed once on B's control window, which views B's main monitor at its
// own size and tells when it decoded each picture and which painted number
// the picture's strip shows (the same clock: one host).
//
// Bare: in the same run, on the same painted pattern, X server and clock,
// the same stages without our engines (bench/BareChain.hpp): X11 capture on
// XDamage, libx264 with zero latency at our starting rate, sendto over
// loopback UDP, libavcodec's decoder.
//
// Printed, never asserted: median and p99 in ms and the painted frames lost
// (never decoded) among those counted: painted after a 3 s start wait and
// at least half a second before the end. Beside them the sending side's CPU
// share: B's whole orvanto process for ours, the bare sender's process for
// bare. Target (reported): our median within 1.2 times the bare chain's.
//
// What bounds the figures: the painter must keep its rate (its median
// period is printed); ours encrypts, frames and paces its datagrams and
// reads acknowledgements, the bare chain does none of that; the device
// decodes on one thread as a phone's software decoder would. The two rows
// run one after the other on the machine as it is then: compare them over
// several runs.
//
//   sudo build/default/bench/VistaGlassBench [seconds per row, default 20]

#include "BareChain.hpp"
#include "Misure.hpp"
#include "e2e/PariProcesso.hpp"
#include "foundation/L10n.hpp"
#include "support/DueOrvanto.hpp"
#include "support/PaintedFrames.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestPainter.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

constexpr int width = 1920, height = 1080, fps = 30;
constexpr std::int64_t startWait = 3'000'000'000, lastHalfSecond = 500'000'000;
constexpr std::uint32_t unnumbered = ~0u;

struct Figures {
    std::string what;
    std::optional<std::string> skipped;
    std::vector<double> latenciesMs;
    std::size_t lost = 0;
    double cpuPercent = 0;
    double paintPeriodMs = 0;
};

// The figures of a row from the paints and the first decoding of each
// painted number, over the frames painted between `from` and `to`.
void tally(Figures& f, const std::map<std::uint32_t, std::int64_t>& painted,
           const std::map<std::uint32_t, std::int64_t>& decoded, std::int64_t from, std::int64_t to) {
    for (const auto& [number, at] : painted) {
        if (at < from || at > to) continue;
        const auto seen = decoded.find(number);
        if (seen == decoded.end())
            ++f.lost;
        else
            f.latenciesMs.push_back(static_cast<double>(seen->second - at) / 1e6);
    }
}

// User and system CPU time of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip; // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// --- Ours --------------------------------------------------------------------

Figures ours(std::chrono::seconds length) {
    Figures figures{"ours", {}, {}, 0, 0, 0};
    ::setenv("LANG", "en_GB.UTF-8", 1);
    DueOrvanto due(ORVANTO_SOURCE_DIR);
    if (!due.ready()) {
        figures.skipped = due.failure();
        return figures;
    }
    // The harness's sender side, on Xorg, obeys here.
    SideDesktop& b = due.a();
    MachineProcess& orvanto = due.startOrvanto(b);
    auto& m = due.machines();
    std::vector<std::string> argv = TwoMachines::enter(m.receiver());
    argv.erase(argv.begin()); // "nsenter", the program PariProcesso starts
    argv.insert(argv.end(), {PEER_VISTA, "cerca", "--da", m.receiver().address, "--riferimento",
                             std::to_string(width) + "x" + std::to_string(height), "--tempi"});
    PariProcesso device("nsenter", std::move(argv));
    const std::string controllo = L10n::text("pc.window.title");
    const auto code = device.riga("codice", 60s);
    if (!code || b.digits(controllo, 20s) != *code || !b.press(controllo, L10n::text("pc.pair.once"), 10s) ||
        !device.riga("canale", 30s)) {
        figures.skipped = "the device was not allowed on B";
        std::fprintf(stderr, "--- B\n%s\n--- the device\n%s\n", orvanto.log().c_str(),
                     device.tutto().c_str());
        return figures;
    }
    const auto screen = device.riga("schermo", 15s);
    if (!screen) {
        figures.skipped = "B listed no screen";
        return figures;
    }
    ScreenReader(m.sender().display->name()).movePointer(width + 100, 10);
    TestPainter painter(m.sender().display->name(), {0, 0, width, height});
    if (!painter.ready()) {
        figures.skipped = painter.failure();
        return figures;
    }
    painter.start(fps);
    device.scrivi("accendi " + screen->substr(0, screen->find(' ')) + " " + std::to_string(width) + " " +
                  std::to_string(height));
    if (!device.conTesto("statoVista 2 ", 20s)) {
        figures.skipped = "B did not start the view";
        std::fprintf(stderr, "--- B\n%s\n--- the device\n%s\n", orvanto.log().c_str(),
                     device.tutto().c_str());
        return figures;
    }
    const std::int64_t started = monotonicNanoseconds();
    const double cpuBefore = cpuSeconds(orvanto.pid());
    std::this_thread::sleep_for(std::chrono::nanoseconds(startWait) + length); // the run
    const double cpu = cpuSeconds(orvanto.pid()) - cpuBefore;
    const std::int64_t ended = monotonicNanoseconds();
    painter.stop();
    device.scrivi("spegni");
    figures.cpuPercent = 100 * cpu / (static_cast<double>(ended - started) / 1e9);
    figures.paintPeriodMs = static_cast<double>(painter.medianPeriod().count()) / 1e6;

    std::map<std::uint32_t, std::int64_t> decoded;
    std::istringstream lines(device.tutto());
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("dipinto ")) continue;
        std::istringstream words(line.substr(8));
        std::uint32_t number = 0;
        std::int64_t at = 0;
        words >> number >> at;
        decoded.emplace(number, at);
    }
    tally(figures, painter.painted(), decoded, started + startWait, ended - lastHalfSecond);
    return figures;
}

// --- Bare ----------------------------------------------------------------------

Figures bare(std::chrono::seconds length) {
    Figures figures{"bare", {}, {}, 0, 0, 0};
    // B's kind of server: Xorg with the dummy driver, its main monitor at 1920 × 1080.
    TestXServer server(TestXServer::Kind::dummy, "", {}, "1920x1080");
    if (!server.running()) {
        figures.skipped = "Xorg with the dummy driver: " + server.failure();
        return figures;
    }
    int in = -1, out = -1;
    if (!BareChain::loopback(in, out)) {
        figures.skipped = "no loopback UDP";
        return figures;
    }
    // Ours on this cable: 10 Mb/s to start, a keyframe every 1.6 s.
    const BareChain::Encoding encoding{width, height, fps, fps * 16 / 10, 10'000'000, 16'000'000};
    const BareChain::Stamp nothing = [](BareChain::Tappa, std::uint32_t, std::int64_t) {};
    std::atomic<bool> running{true};
    std::mutex decodedMutex;
    std::map<std::uint32_t, std::int64_t> decoded;
    // The sender in a process of its own, forked before any thread of this
    // row starts but the receiver's, so that its CPU share counts the
    // encoder's own threads as B's process does.
    const pid_t sender = ::fork();
    if (sender == 0) {
        static std::atomic<bool> sending{true};
        std::signal(SIGTERM, [](int) { sending = false; });
        BareChain::send(
            server.name(), encoding, out, sending,
            [](const void* pixels) {
                return BareChain::numberOnScreen(pixels, width, height).value_or(unnumbered);
            },
            nothing);
        ::_exit(0);
    }
    std::thread receiving([&] {
        BareChain::receive(in, running, nothing, [&](const AVFrame&, std::uint32_t number) {
            const std::int64_t at = BareChain::now();
            std::lock_guard guard(decodedMutex);
            decoded.emplace(number, at);
        });
    });
    TestPainter painter(server.name(), {0, 0, width, height});
    double senderCpu = 0;
    if (painter.ready() && sender > 0) {
        painter.start(fps);
        const double before = cpuSeconds(sender);
        std::this_thread::sleep_for(std::chrono::nanoseconds(startWait) + length); // the run
        senderCpu = cpuSeconds(sender) - before;
        painter.stop();
    }
    const std::int64_t ended = monotonicNanoseconds();
    if (sender > 0) {
        ::kill(sender, SIGTERM);
        ::waitpid(sender, nullptr, 0);
    }
    running = false;
    receiving.join();
    ::close(in);
    ::close(out);
    if (!painter.ready()) {
        figures.skipped = painter.failure();
        return figures;
    }
    const auto painted = painter.painted();
    const std::int64_t started = painted.empty() ? ended : painted.begin()->second;
    figures.cpuPercent = 100 * senderCpu / (static_cast<double>(ended - started) / 1e9);
    if (sender < 0) figures.skipped = "the bare sender's process could not start";
    figures.paintPeriodMs = static_cast<double>(painter.medianPeriod().count()) / 1e6;
    tally(figures, painted, decoded, started + startWait, ended - lastHalfSecond);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(5, std::atoi(argv[1])) : 20);
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<Figures> all{ours(length), bare(length)};
    std::printf(
        "\nThe screen view at %dx%d, %d fps, paint on B to decoded on A, %lld s per row after a %lld s "
        "start wait\n",
        width, height, fps, static_cast<long long>(length.count()),
        static_cast<long long>(startWait / 1'000'000'000));
    std::printf("%-6s %12s %12s %9s %6s %14s %10s\n", "", "median ms", "p99 ms", "measured", "lost",
                "sender CPU %", "paint ms");
    for (const Figures& f : all) {
        if (f.skipped || f.latenciesMs.empty()) {
            std::printf("%-6s   skipped: %s\n", f.what.c_str(),
                        f.skipped.value_or("no frame decoded").c_str());
            continue;
        }
        const Misure m = misure(f.latenciesMs);
        std::printf("%-6s %12.1f %12.1f %9zu %6zu %14.1f %10.1f\n", f.what.c_str(), m.mediana, m.p99,
                    f.latenciesMs.size(), f.lost, f.cpuPercent, f.paintPeriodMs);
    }
    if (!all[0].skipped && !all[1].skipped && !all[0].latenciesMs.empty() && !all[1].latenciesMs.empty())
        std::printf("our median is %.2f times the bare chain's\n",
                    misure(all[0].latenciesMs).mediana / misure(all[1].latenciesMs).mediana);
    std::printf("target (not asserted): our median <= 1.2 times the bare chain's\n");
    return 0;
}
