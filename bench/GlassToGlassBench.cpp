// Glass to glass: from the moment frame N is painted on the sender's virtual
// display (the painter's request done, CLOCK_MONOTONIC) to the moment frame N
// is first seen drawn on the receiver's screen, at 1080p30 and 1080p60, on
// two desktops: a moving one, painted at the rate (a video, a game), and a
// still one, which changes now and then as a user's desktop does: once its
// first picture shows on the receiver, 40 changes of colour, each 300 to
// 600 ms after the one before, so that every change comes after stillness.
//
// Ours: the two orvanto processes on two simulated machines joined by a
// Thunderbolt cable (tests/support/TwoMachines.hpp), started as a user starts
// them, the receiver's under a window manager; a watcher reads only the frame-number strip of the receiver's window
// over MIT-SHM, polling at 1 ms or faster.
//
// Bare: in the same run, on the same painted pattern and clock, the same
// stages without our engines: MIT-SHM capture on XDamage, libswscale to NV12,
// libx264 with the wired profile's settings, 1432-byte datagrams over
// loopback UDP, reassembly, libavcodec decoding, the planes uploaded with
// glTexSubImage2D and drawn as one quad in an X window over a second X
// server's screen (bench/BareGlass.hpp), where the same watcher reads them.
// Both rows end at the same glass.
//
// First one table: ours and bare, each desktop at 30 and 60 fps, median,
// p99, frames measured and lost, counted after the start wait. Then each
// run's frame timeline, as scripts/traccia prints it: the gap of every stage from the one before it,
// and where the lost frames stopped. Ours traces through ORVANTO_TRACE (a file
// per process, written when it ends); the bench adds the painted and seen
// stamps of the counted frames in a file of its own. The bare chain stamps
// every stage it has with the painted number, read from the captured picture
// and carried in its datagrams.
//
// What bounds the figures: the watcher sees a frame up to one look late (its
// period is printed), and the painter must keep its rate (its median period
// is printed: a machine too slow to paint at the rate measures something
// else; on the still desktop the column is the median gap between changes).
// On the still desktop each figure is one change: 40 of them give the median
// to a few milliseconds, and the p99 is the worst change or nearly. Rows run
// one after the other, each with the machine as it is then: on a busy
// machine the work of each stage grows with its load, so compare ours and
// bare over several runs. Targets (reported, never asserted): our median
// within one frame time at 60 fps (16.7 ms), the p99 within two; on the
// still desktop, our median at most 1.2 times the bare chain's.
//
//   sudo build/default/bench/GlassToGlassBench [seconds per run, default 20] [moving|still]

#include "foundation/TracciaFotogrammi.hpp"
#include "platform/displays/TestXServer.hpp"
#include "sender/pipeline/SenderConfig.hpp"
#include "support/ChildProcess.hpp"
#include "support/PaintedFrames.hpp"
#include "support/ScreenReader.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestPainter.hpp"
#include "support/TestWindowManager.hpp"
#include "support/TwoMachines.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "BareChain.hpp"
// Last: Xlib's macros would reach everything included after it.
#include "BareGlass.hpp"

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Tappa = TracciaFotogrammi::Tappa;

constexpr int width = 1920, height = 1080;
constexpr auto startWait = 3s;
// Frames painted in the last half second may still be on their way.
constexpr std::int64_t lastHalfSecond = 500'000'000;
// A frame whose number could not be read.
constexpr std::uint32_t unnumbered = std::numeric_limits<std::uint32_t>::max();

// The frames counted, by painted number: from the first painted after the
// start wait to the last painted half a second before the end. The watcher
// sets the bounds as it passes them, so that stages stamp only these.
struct Counted {
    std::atomic<std::uint32_t> from{unnumbered};
    std::atomic<std::uint32_t> to{unnumbered};
    bool holds(std::uint32_t number) const {
        return number != unnumbered && number >= from.load(std::memory_order_relaxed) &&
               number <= to.load(std::memory_order_relaxed);
    }
};

// How the painter changes the screen.
enum class Desktop { moving, still };

const char* nameOf(Desktop desktop) { return desktop == Desktop::moving ? "moving" : "still"; }

constexpr int stillChanges = 40;
constexpr auto stillGapShortest = 300ms, stillGapLongest = 600ms;
// The still desktop's last change is watched this long.
constexpr auto stillTail = 1s;

// When the still desktop changes, from the start of the run: after the start
// wait, each change 300 to 600 ms after the one before. The same instants in
// every run.
std::vector<std::chrono::nanoseconds> stillChangesAt() {
    std::mt19937 random(61);
    std::uniform_int_distribution<std::int64_t> gap(std::chrono::nanoseconds(stillGapShortest).count(),
                                                    std::chrono::nanoseconds(stillGapLongest).count());
    std::vector<std::chrono::nanoseconds> at;
    std::chrono::nanoseconds next = startWait;
    for (int i = 0; i < stillChanges; ++i) at.push_back(next += std::chrono::nanoseconds(gap(random)));
    return at;
}

// A change of the still desktop: the screen takes another colour (as a
// window opened or a page turned does), cheap to encode, so that what the
// change waits for is not hidden behind the encoder's work. The strip
// carries its number.
Picture stillFrame(std::uint32_t number, int w, int h) {
    static constexpr std::array<std::uint32_t, 4> colours{0x3060a0, 0xa05030, 0x40a050, 0x806090};
    Picture frame(w, h);
    std::fill(frame.pixels.begin(), frame.pixels.end(), colours[number % colours.size()]);
    FrameStrip::draw(frame, number);
    return frame;
}

void paintStill(TestPainter& painter, std::uint32_t number) {
    painter.paint(stillFrame(number, painter.rect().width, painter.rect().height), number);
}

// The run's painting, from its start: at the rate from frame 1 at once, or
// the still desktop's changes from frame 2, on a thread of its own, over
// frame 1 already on both screens.
class Painting {
public:
    Painting(TestPainter& painter, Desktop desktop, int fps) : painter_(painter) {
        if (desktop == Desktop::moving) {
            painter_.start(fps);
            return;
        }
        thread_ = std::thread([this, started = std::chrono::steady_clock::now()] {
            std::uint32_t number = 1;
            for (const auto at : stillChangesAt()) {
                std::unique_lock lock(mutex_);
                if (stopped_.wait_until(lock, started + at, [this] { return stopping_; })) return;
                lock.unlock();
                paintStill(painter_, ++number);
            }
        });
    }
    ~Painting() { stop(); }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;

    void stop() {
        painter_.stop();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // How long the run watches after its start wait.
    static std::chrono::nanoseconds length(Desktop desktop, std::chrono::seconds moving) {
        if (desktop == Desktop::moving) return moving;
        return stillChangesAt().back() - startWait + stillTail;
    }

private:
    TestPainter& painter_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

struct Figures {
    std::string what;
    Desktop desktop = Desktop::moving;
    int fps = 0;
    std::optional<std::string> skipped;
    std::vector<double> latenciesMs;
    std::size_t lost = 0;
    double pollPeriodUs = 0;
    // The painter's median period: a machine too slow to paint at the rate
    // measures something else.
    double paintPeriodMs = 0;
    // scripts/traccia's tables of the run.
    std::string timeline;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(index, v.size() - 1)];
}

struct Looks {
    std::map<std::uint32_t, std::int64_t> seen; // when each number was first seen
    double periodUs = 0;
};

// The number strip of a picture of `sourceHeight` rows shown at `shown`.
PixelRect stripOf(PixelRect shown, int sourceHeight) {
    return {shown.x, shown.y, shown.width, std::max(2, FrameStrip::height * shown.height / sourceHeight)};
}

// The still desktop's changes come after stillness on a screen that shows
// its picture: frame 1, painted before the run, is waited for on `display`
// (the session's start, with its settle wait and its first keyframe, is
// another measure).
bool stillPictureShown(TestPainter& painter, const std::string& display, PixelRect shown, int sourceHeight) {
    paintStill(painter, 1);
    ScreenReader reader(display);
    const PixelRect strip = stripOf(shown, sourceHeight);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (FrameStrip::read(reader.grabShared(strip), {0, 0, shown.width, shown.height}, sourceHeight) == 1u)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// The watcher: looks at the number strip of the picture shown at `shown` on
// `display` from `started` until `stopAt`, while `painter` paints frames of
// `sourceHeight` rows, and bounds the frames `counted` on the way.
Looks watch(const std::string& display, PixelRect shown, int sourceHeight, const TestPainter& painter,
            std::int64_t started, std::int64_t stopAt, Counted& counted) {
    ScreenReader watcher(display);
    const PixelRect strip = stripOf(shown, sourceHeight);
    const PixelRect inStrip{0, 0, shown.width, shown.height};
    const std::int64_t countStart = started + std::chrono::nanoseconds(startWait).count();
    const std::int64_t countEnd = stopAt - lastHalfSecond;
    Looks looks;
    std::int64_t polls = 0;
    for (std::int64_t now = monotonicNanoseconds(); now < stopAt; now = monotonicNanoseconds()) {
        if (now >= countStart && counted.from.load() == unnumbered) counted.from = painter.last().value_or(0) + 1;
        if (now >= countEnd && counted.to.load() == unnumbered) counted.to = painter.last().value_or(0);
        const Picture picture = watcher.grabShared(strip);
        const std::int64_t seenAt = monotonicNanoseconds();
        ++polls;
        if (auto number = FrameStrip::read(picture, inStrip, sourceHeight)) looks.seen.try_emplace(*number, seenAt);
        // A look takes most of a millisecond on a loaded machine: a short rest keeps the period under one.
        std::this_thread::sleep_for(100us);
    }
    looks.periodUs = static_cast<double>(stopAt - started) / 1e3 / static_cast<double>(std::max<std::int64_t>(1, polls));
    return looks;
}

// The counted frames: their figures, and the bench's own stamps of them
// (painted, seen).
void tally(Figures& figures, TracciaFotogrammi& trace, const std::map<std::uint32_t, std::int64_t>& painted,
           const std::map<std::uint32_t, std::int64_t>& seen, const Counted& counted) {
    for (const auto& [number, at] : painted) {
        if (!counted.holds(number)) continue;
        trace.timbra(Tappa::dipinto, number, static_cast<std::uint64_t>(at));
        const auto it = seen.find(number);
        if (it == seen.end() || it->second < at) {
            ++figures.lost;
            continue;
        }
        trace.timbra(Tappa::vistoDalWatcher, number, static_cast<std::uint64_t>(it->second));
        figures.latenciesMs.push_back(static_cast<double>(it->second - at) / 1e6);
    }
}

// scripts/traccia's tables of the trace files that were written.
std::string timeline(const std::vector<std::filesystem::path>& files) {
    std::vector<std::string> argv{std::string(ORVANTO_SOURCE_DIR) + "/scripts/traccia"};
    std::string text;
    for (const auto& file : files)
        if (std::filesystem::exists(file))
            argv.push_back(file.string());
        else
            text += file.filename().string() + " was not written\n";
    if (argv.size() == 1) return text;
    if (runChild(argv, &text) != 0) text += "scripts/traccia failed\n";
    return text;
}

// --- Ours --------------------------------------------------------------------

// The rectangle of the receiver's window on `display` once it covers the
// screen: the window opens smaller and goes full screen on its own.
std::optional<PixelRect> fullScreenWindow(const std::string& display) {
    ScreenReader reader(display);
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        if (const auto window = reader.largest("orvanto"); window && window->rect == reader.screen()) return window->rect;
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

Figures ours(Desktop desktop, int fps, std::chrono::seconds moving) {
    Figures figures{"ours", desktop, fps, std::nullopt, {}, 0, 0, 0, {}};
    TwoMachines machines(ORVANTO_SOURCE_DIR, true);
    if (!machines.ready()) {
        figures.skipped = machines.failure();
        return figures;
    }
    // A user's desktop has a window manager: without one, the receiver's
    // window asks in vain to cover the screen.
    TestWindowManager manager(machines.receiver().display->name());
    if (!manager.running()) {
        figures.skipped = manager.failure();
        return figures;
    }
    const std::filesystem::path senderTrace = machines.folder() / "sender.trace";
    const std::filesystem::path receiverTrace = machines.folder() / "receiver.trace";
    const std::filesystem::path benchTrace = machines.folder() / "bench.trace";
    std::vector<std::string> senderEnvironment{"ORVANTO_ROLE=sender", "ORVANTO_TRACE=" + senderTrace.string()};
    if (fps != 30) senderEnvironment.push_back("ORVANTO_PROFILE_FPS=" + std::to_string(fps));
    auto receiver = machines.start(machines.receiver(), "receiver", {ORVANTO_EXECUTABLE},
                                   {"ORVANTO_ROLE=receiver", "ORVANTO_TRACE=" + receiverTrace.string()});
    auto sender = machines.start(machines.sender(), "sender", {ORVANTO_EXECUTABLE}, senderEnvironment);
    // The sender's second output, once it streams.
    std::optional<PixelRect> virtualRect;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!virtualRect && std::chrono::steady_clock::now() < end) {
        if (sender->log().find("✅ Pipeline completa avviata.") != std::string::npos)
            for (const auto& [name, rect] : litOutputs(machines.sender().display->name()))
                if (name != "DUMMY0") virtualRect = rect;
        if (!sender->running() || !receiver->running()) break;
        std::this_thread::sleep_for(50ms);
    }
    if (!virtualRect) {
        figures.skipped = "the sender did not stream (both logs are printed above)";
        std::fprintf(stderr, "--- sender\n%s\n--- receiver\n%s\n", sender->log().c_str(), receiver->log().c_str());
        return figures;
    }
    ScreenReader(machines.sender().display->name()).movePointer(10, 10);
    TestPainter painter(machines.sender().display->name(), *virtualRect);
    if (!painter.ready()) {
        figures.skipped = painter.failure();
        return figures;
    }
    // The receiver's window, once it covers its screen, showing the stream fitted in it.
    const std::string glass = machines.receiver().display->name();
    const std::optional<PixelRect> window = fullScreenWindow(glass);
    if (!window) {
        figures.skipped = "the receiver's window did not cover its screen within 20 s";
        return figures;
    }
    const PixelRect shown = fittedRect(virtualRect->width, virtualRect->height, *window);
    if (desktop == Desktop::still && !stillPictureShown(painter, glass, shown, virtualRect->height)) {
        figures.skipped = "the still picture did not reach the receiver's window within 20 s";
        return figures;
    }

    Painting painting(painter, desktop, fps);
    const std::int64_t started = monotonicNanoseconds();
    const std::int64_t stopAt = started + (startWait + Painting::length(desktop, moving)).count();
    Counted counted;
    const Looks looks = watch(glass, shown, virtualRect->height, painter, started, stopAt, counted);
    painting.stop();
    figures.paintPeriodMs = std::chrono::duration<double, std::milli>(painter.medianPeriod()).count();
    figures.pollPeriodUs = looks.periodUs;
    TracciaFotogrammi trace(benchTrace.string());
    tally(figures, trace, painter.painted(), looks.seen, counted);
    trace.scrivi();
    // Ended as a user ends them, so that each writes its trace on the way out.
    sender->signal(SIGTERM);
    receiver->signal(SIGTERM);
    sender->exitWithin(20s);
    receiver->exitWithin(20s);
    figures.timeline = timeline({senderTrace, receiverTrace, benchTrace});
    return figures;
}

// --- Bare ----------------------------------------------------------------------

Figures bare(Desktop desktop, int fps, std::chrono::seconds moving) {
    Figures figures{"bare", desktop, fps, std::nullopt, {}, 0, 0, 0, {}};
    // The sender's screen, painted and captured, and the receiver's, drawn and watched.
    TestXServer server(TestXServer::Kind::xvfb, "1920x1080x24");
    TestXServer glassServer(TestXServer::Kind::xvfb, "1920x1080x24");
    if (!server.running() || !glassServer.running()) {
        figures.skipped = "Xvfb: " + server.failure() + glassServer.failure();
        return figures;
    }
    // Loopback UDP, receiver side first.
    int in = -1, out = -1;
    if (!BareChain::loopback(in, out)) {
        figures.skipped = "no loopback UDP";
        return figures;
    }

    TemporaryFolder run;
    const std::filesystem::path benchTrace = run.path() / "bare.trace";
    TracciaFotogrammi trace(benchTrace.string());
    Counted counted;
    // Every stage of a counted frame is stamped with its painted number.
    const auto stamp = [&](Tappa tappa, std::uint32_t number, std::int64_t at) {
        if (counted.holds(number)) trace.timbra(tappa, number, static_cast<std::uint64_t>(at));
    };
    std::atomic<bool> running{true};

    // Receiver: reassembly by frame, libavcodec's H.264 decoder, upload and draw.
    std::promise<std::string> glassMade;
    std::thread receiving([&] {
        BareGlass glass(glassServer.name(), width, height);
        glassMade.set_value(glass.failure());
        if (!glass.ready()) return;
        BareChain::receive(in, running, stamp, [&](const AVFrame& frame, std::uint32_t number) {
            // A picture whose successor is already arriving is not drawn:
            // a receiver slower than the rate would otherwise fall ever
            // further behind the socket.
            char next;
            if (::recv(in, &next, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) return;
            glass.upload({frame.data[0], frame.data[1], frame.data[2]},
                         {frame.linesize[0], frame.linesize[1], frame.linesize[2]});
            stamp(Tappa::caricato, number, monotonicNanoseconds());
            glass.draw();
            stamp(Tappa::disegnato, number, monotonicNanoseconds());
        });
    });

    // Sender: damage, capture, conversion, encoding, datagrams, with the
    // profile our sender takes on this cable.
    const EncoderProfile profile = SenderConfig::profile(NetworkInterfaceKind::thunderbolt);
    const BareChain::Encoding encoding{width, height, fps, static_cast<int>(profile.gop), profile.bitrate,
                                       profile.maxBitrate};
    std::thread sending([&] {
        BareChain::send(server.name(), encoding, out, running,
                        [](const void* pixels) {
                            return BareChain::numberOnScreen(pixels, width, height).value_or(unnumbered);
                        }, stamp);
    });

    TestPainter painter(server.name(), {0, 0, width, height});
    std::string failure = glassMade.get_future().get();
    if (failure.empty() && !painter.ready()) failure = painter.failure();
    if (failure.empty() && desktop == Desktop::still &&
        !stillPictureShown(painter, glassServer.name(), {0, 0, width, height}, height))
        failure = "the still picture did not reach the bare chain's window within 20 s";
    Looks looks;
    if (failure.empty()) {
        Painting painting(painter, desktop, fps);
        const std::int64_t started = monotonicNanoseconds();
        const std::int64_t stopAt = started + (startWait + Painting::length(desktop, moving)).count();
        looks = watch(glassServer.name(), {0, 0, width, height}, height, painter, started, stopAt, counted);
        painting.stop();
    }
    running = false;
    sending.join();
    receiving.join();
    ::close(in);
    ::close(out);
    if (!failure.empty()) {
        figures.skipped = failure;
        return figures;
    }
    figures.paintPeriodMs = std::chrono::duration<double, std::milli>(painter.medianPeriod()).count();
    figures.pollPeriodUs = looks.periodUs;
    tally(figures, trace, painter.painted(), looks.seen, counted);
    trace.scrivi();
    figures.timeline = timeline({benchTrace});
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(5, std::atoi(argv[1])) : 20);
    std::vector<Desktop> desktops{Desktop::moving, Desktop::still};
    if (argc > 2) {
        const std::string only = argv[2];
        std::erase_if(desktops, [&](Desktop desktop) { return only != nameOf(desktop); });
        if (desktops.empty()) {
            std::fprintf(stderr, "usage: %s [seconds per moving run] [moving|still]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<Figures> all;
    for (const Desktop desktop : desktops)
        for (const int fps : {30, 60}) {
            all.push_back(ours(desktop, fps, length));
            all.push_back(bare(desktop, fps, length));
        }
    std::printf("\nGlass to glass at 1920x1080 after a %lld s start wait: the moving desktop %lld s per run, "
                "the still one %d changes %lld to %lld ms apart\n",
                static_cast<long long>(startWait.count()), static_cast<long long>(length.count()),
                stillChanges, static_cast<long long>(std::chrono::milliseconds(stillGapShortest).count()),
                static_cast<long long>(std::chrono::milliseconds(stillGapLongest).count()));
    std::printf("%-6s %-7s %4s %12s %12s %9s %6s %10s\n", "", "desktop", "fps", "median ms", "p99 ms",
                "measured", "lost", "paint ms");
    for (const Figures& f : all) {
        if (f.skipped) {
            std::printf("%-6s %-7s %4d   skipped: %s\n", f.what.c_str(), nameOf(f.desktop), f.fps,
                        f.skipped->c_str());
            continue;
        }
        std::printf("%-6s %-7s %4d %12.1f %12.1f %9zu %6zu %10.1f\n", f.what.c_str(), nameOf(f.desktop),
                    f.fps, percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.99),
                    f.latenciesMs.size(), f.lost, f.paintPeriodMs);
    }
    for (const Figures& f : all)
        if (!f.skipped)
            std::printf("watcher of %s, %s desktop at %d fps: one look at the strip every %.0f us\n",
                        f.what.c_str(), nameOf(f.desktop), f.fps, f.pollPeriodUs);
    // Ours beside the bare chain of the same desktop and rate.
    for (std::size_t i = 0; i + 1 < all.size(); i += 2)
        if (all[i].desktop == Desktop::still && !all[i].skipped && !all[i + 1].skipped &&
            !all[i + 1].latenciesMs.empty())
            std::printf("still desktop at %d fps: our median is %.2f times the bare chain's\n", all[i].fps,
                        percentile(all[i].latenciesMs, 0.5) / percentile(all[i + 1].latenciesMs, 0.5));
    std::printf(
        "targets (not asserted): ours at 60 fps on the moving desktop, median <= 16.7 ms, p99 <= 33.3 ms; "
        "on the still desktop, our median <= 1.2 times the bare chain's\n");
    for (const Figures& f : all)
        if (!f.skipped)
            std::printf("\n%s, %s desktop, %d fps\n%s", f.what.c_str(), nameOf(f.desktop), f.fps,
                        f.timeline.c_str());
    return 0;
}
