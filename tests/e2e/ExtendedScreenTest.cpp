// The extended screen as two users meet it: two real orvanto processes on
// two simulated machines joined by a Thunderbolt cable (support/TwoMachines),
// started as a user starts a role, with default settings. The receiver shows
// the sender's new screen, on which a painter moves numbered frames; what the
// receiver draws is read back from its X server and held to the painted
// frames. Each side ends the session when the other goes away.
//
// On a failure both logs are printed, and the receiver's picture is kept
// beside the painted frame as PNG files in a folder that is named.

#include "foundation/stream/OrvantoConstants.hpp"
#include "foundation/stream/PacketHeader.hpp"
#include "support/FileTraccia.hpp"
#include "support/MittenteContraffatto.hpp"
#include "support/PaintedFrames.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestClientWindow.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/TestPainter.hpp"
#include "support/TestWindowManager.hpp"
#include "support/TwoMachines.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <xcb/randr.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int frameWidth = 1920, frameHeight = 1080;

bool waitUntil(const std::function<bool()>& condition, Clock::duration limit, Clock::duration step = 50ms) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Whether one line of `log` holds every one of `parts`, in order.
bool lineWith(const std::string& log, std::initializer_list<std::string> parts) {
    std::size_t start = 0;
    while (start < log.size()) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string line = log.substr(start, end - start);
        std::size_t at = 0;
        bool all = true;
        for (const auto& part : parts) {
            at = line.find(part, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += part.size();
        }
        if (all) return true;
        start = end + 1;
    }
    return false;
}

// The position of `text` in the log, or npos.
std::size_t where(const std::string& log, const std::string& text) { return log.find(text); }

// Every mode `display` knows, by id, with its name.
std::map<xcb_randr_mode_t, std::string> modeNames(xcb_randr_get_screen_resources_current_reply_t* resources) {
    // Mode names are packed in one string, in the order of the mode list.
    std::map<xcb_randr_mode_t, std::string> names;
    const auto* info = xcb_randr_get_screen_resources_current_modes(resources);
    const auto* packed = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(resources));
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(resources); ++i) {
        names[info[i].id] = std::string(packed, info[i].name_len);
        packed += info[i].name_len;
    }
    return names;
}

// Calls `use` with the screen resources of `display`, when it can be reached.
void withResources(const std::string& display,
                   const std::function<void(xcb_connection_t*, xcb_randr_get_screen_resources_current_reply_t*)>& use) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* resources = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
        if (resources) use(c, resources);
        std::free(resources);
    }
    xcb_disconnect(c);
}

// The modes an output of `display` can take, by name.
std::vector<std::string> modesOf(const std::string& display, const std::string& name) {
    std::vector<std::string> modes;
    withResources(display, [&](xcb_connection_t* c, xcb_randr_get_screen_resources_current_reply_t* resources) {
        auto names = modeNames(resources);
        const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources); ++i) {
            auto* output = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp), nullptr);
            if (output && std::string(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output)),
                                      static_cast<std::size_t>(xcb_randr_get_output_info_name_length(output))) == name) {
                const auto* ids = xcb_randr_get_output_info_modes(output);
                for (int m = 0; m < xcb_randr_get_output_info_modes_length(output); ++m) modes.push_back(names[ids[m]]);
            }
            std::free(output);
        }
    });
    return modes;
}

// The modes of the application ("orvanto-…") the server of `display` still knows.
std::vector<std::string> ourModes(const std::string& display) {
    std::vector<std::string> ours;
    withResources(display, [&](xcb_connection_t*, xcb_randr_get_screen_resources_current_reply_t* resources) {
        for (const auto& [id, name] : modeNames(resources))
            if (name.starts_with("orvanto-")) ours.push_back(name);
    });
    return ours;
}

// The application's windows on screen now.
std::set<xcb_window_t> shownWindows(ScreenReader& screen) {
    std::set<xcb_window_t> ids;
    for (const auto& w : screen.windows())
        if (w.instance == "orvanto") ids.insert(w.id);
    return ids;
}

// Whether a window of the application shows that was not among `before`.
bool newWindowShows(ScreenReader& screen, const std::set<xcb_window_t>& before, Clock::duration limit) {
    return waitUntil([&] {
        for (const auto id : shownWindows(screen))
            if (!before.count(id)) return true;
        return false;
    }, limit);
}

void savePng(const Picture& picture, const std::filesystem::path& file) {
    QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_RGB32);
    image.save(QString::fromStdString(file.string()), "PNG");
}

class ExtendedScreen : public ::testing::Test {
protected:
    void SetUp() override {
        machines_ = std::make_unique<TwoMachines>(ORVANTO_SOURCE_DIR, true);
        if (!machines_->ready()) GTEST_SKIP() << machines_->failure();
        receiverScreen_ = std::make_unique<ScreenReader>(machines_->receiver().display->name());
        senderScreen_ = std::make_unique<ScreenReader>(machines_->sender().display->name());
        dummy0_ = litOutputs(sender().display->name()).at("DUMMY0");
        dummy0Modes_ = modesOf(sender().display->name(), "DUMMY0");
    }

    void TearDown() override {
        if (HasFailure()) {
            if (sender_) std::cout << "--- sender's log\n" << sender_->log() << "\n";
            if (receiver_) std::cout << "--- receiver's log\n" << receiver_->log() << "\n";
            if (!kept_.empty()) std::cout << "--- pictures kept in " << kept_ << "\n";
        }
        painter_.reset();
        sender_.reset();
        receiver_.reset();
        receiverScreen_.reset();
        senderScreen_.reset();
        machines_.reset();
    }

    TwoMachines::Side& receiver() { return machines_->receiver(); }
    TwoMachines::Side& sender() { return machines_->sender(); }

    // Started as the README tells a user to: the role in ORVANTO_ROLE, default
    // settings, no destination address, no test hooks (beyond `extra`).
    void startReceiver(std::vector<std::string> extra = {}) {
        extra.push_back("ORVANTO_ROLE=receiver");
        receiver_ = machines_->start(receiver(), "receiver", {ORVANTO_EXECUTABLE}, extra);
        ASSERT_TRUE(waitUntil([&] { return where(receiver_->log(), "=== Orvanto ") != std::string::npos; }, 30s))
            << "the receiver did not start";
    }
    void startSender(std::vector<std::string> extra = {}) {
        extra.push_back("ORVANTO_ROLE=sender");
        sender_ = machines_->start(sender(), "sender", {ORVANTO_EXECUTABLE}, extra);
        ASSERT_TRUE(waitUntil([&] { return where(sender_->log(), "=== Orvanto ") != std::string::npos; }, 30s))
            << "the sender did not start";
    }
    bool logShows(MachineProcess& process, const std::string& text, Clock::duration limit = 60s) {
        return waitUntil([&] { return where(process.log(), text) != std::string::npos; }, limit, 20ms);
    }

    // Both roles, found, confirmed and streaming; the output the sender
    // turned on for the virtual display.
    void stream(std::vector<std::string> receiverExtra = {}, std::vector<std::string> senderExtra = {}) {
        ASSERT_NO_FATAL_FAILURE(startReceiver(std::move(receiverExtra)));
        ASSERT_NO_FATAL_FAILURE(startSender(std::move(senderExtra)));
        ASSERT_TRUE(logShows(*sender_, "✅ Pipeline completa avviata.", 60s)) << "the sender never streamed";
        ASSERT_TRUE(waitUntil([&] { return litOutputs(sender().display->name()).size() == 2; }, 10s));
        for (const auto& [name, rect] : litOutputs(sender().display->name()))
            if (name != "DUMMY0") {
                virtualName_ = name;
                virtualRect_ = rect;
            }
        // The pointer stays on the main monitor while pictures are compared.
        senderScreen_->movePointer(dummy0_.x + 50, dummy0_.y + 50);
    }

    void paint() {
        painter_ = std::make_unique<TestPainter>(sender().display->name(), virtualRect_);
        ASSERT_TRUE(painter_->ready()) << painter_->failure();
        painter_->start(30);
    }

    // The receiver's display window: the largest of its windows, once it
    // covers its screen.
    std::optional<ShownWindow> displayWindow(Clock::duration limit = 20s) {
        std::optional<ShownWindow> found;
        waitUntil([&] {
            found = receiverScreen_->largest("orvanto");
            return found && found->rect.width == frameWidth && found->rect.height == frameHeight;
        }, limit);
        return found;
    }

    // The receiver's picture of the virtual display now, with the number it carries.
    struct Seen {
        Picture picture; // the part of the window that shows the stream
        std::optional<std::uint32_t> number;
    };
    Seen look(const ShownWindow& window) {
        const PixelRect shown = fittedRect(frameWidth, frameHeight, window.rect);
        Seen seen;
        seen.picture = receiverScreen_->grab(shown);
        if (!seen.picture.empty())
            seen.number = FrameStrip::read(seen.picture, {0, 0, shown.width, shown.height}, frameHeight);
        return seen;
    }
    Picture reference(std::uint32_t number, const Picture& shown) {
        return scaledTo(paintedFrame(number, virtualRect_.width, virtualRect_.height), shown.width, shown.height);
    }
    void keep(const Seen& seen, const std::string& what) {
        if (kept_.empty()) {
            kept_ = std::filesystem::temp_directory_path() / ("orvanto-e2e-pictures-" + std::to_string(::getpid()));
            std::filesystem::create_directories(kept_);
        }
        savePng(seen.picture, kept_ / (what + "-received.png"));
        if (seen.number) savePng(reference(*seen.number, seen.picture), kept_ / (what + "-painted.png"));
    }

    std::unique_ptr<TwoMachines> machines_;
    std::unique_ptr<ScreenReader> receiverScreen_, senderScreen_;
    std::unique_ptr<MachineProcess> receiver_, sender_;
    std::unique_ptr<TestPainter> painter_;
    PixelRect dummy0_;
    std::vector<std::string> dummy0Modes_;
    std::string virtualName_;
    PixelRect virtualRect_;
    std::filesystem::path kept_;
};

TEST_F(ExtendedScreen, TheSendersScreenAndPointerAppearInTheReceiversWindow) {
    ASSERT_NO_FATAL_FAILURE(stream());
    const std::string log = sender_->log();
    // Found through the receiver's announcement, on the cable.
    const auto found = where(log, "🎯 Bonjour ha trovato ");
    ASSERT_NE(found, std::string::npos) << "the receiver was not found through its announcement";
    EXPECT_NE(log.find("thunderbolt:" + receiver().address, found), std::string::npos);
    EXPECT_EQ(where(log, "Bonjour timeout"), std::string::npos) << "no fallback address was needed";
    // Confirmed: the virtual display is made only once the receiver has
    // acknowledged (a line of its own only when other candidates were dropped).
    const auto ready = where(log, "✅ Schermo aggiuntivo pronto");
    ASSERT_NE(ready, std::string::npos);
    EXPECT_LT(found, ready);
    const auto confirmed = where(log, "✓ Connessione confermata su ");
    if (confirmed != std::string::npos) {
        EXPECT_LT(confirmed, ready);
    }
    EXPECT_LT(ready, where(log, "✅ Pipeline completa avviata."));
    EXPECT_NE(log.find("HiDPI=false", ready), std::string::npos);

    // One DUMMY output beside DUMMY0, at the size the receiver declared.
    const auto lit = litOutputs(sender().display->name());
    EXPECT_EQ(lit.at("DUMMY0"), dummy0_) << "DUMMY0 was touched";
    EXPECT_TRUE(virtualName_.starts_with("DUMMY")) << virtualName_;
    EXPECT_EQ(virtualRect_.width, 1920);
    EXPECT_EQ(virtualRect_.height, 1080);
    // Beside DUMMY0, not over it: the two rectangles share no pixel.
    const bool apart = virtualRect_.x >= dummy0_.x + dummy0_.width || virtualRect_.x + virtualRect_.width <= dummy0_.x ||
                       virtualRect_.y >= dummy0_.y + dummy0_.height || virtualRect_.y + virtualRect_.height <= dummy0_.y;
    EXPECT_TRUE(apart) << "the new output mirrors or overlaps DUMMY0";

    // The painter's frames in the receiver's picture: numbers rising, each
    // like the frame painted under that number.
    ASSERT_NO_FATAL_FAILURE(paint());
    const auto window = displayWindow();
    ASSERT_TRUE(window) << "the receiver shows no window over its screen";
    std::vector<std::uint32_t> numbers;
    std::vector<double> psnrs;
    std::optional<Seen> worst;
    double worstPsnr = 1e9;
    const auto end = Clock::now() + 30s;
    while (psnrs.size() < 40 && Clock::now() < end) {
        Seen seen = look(*window);
        if (seen.number && painter_->painted().count(*seen.number)) {
            numbers.push_back(*seen.number);
            const double p = psnr(seen.picture, reference(*seen.number, seen.picture));
            psnrs.push_back(p);
            if (p < worstPsnr) {
                worstPsnr = p;
                worst = std::move(seen);
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(psnrs.size(), 20u) << "the painter's frame numbers were not read from the receiver's window";
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "the picture went back to an older frame";
    EXPECT_GT(numbers.back(), numbers.front()) << "the picture does not move";
    std::nth_element(psnrs.begin(), psnrs.begin() + static_cast<long>(psnrs.size() / 2), psnrs.end());
    const double median = psnrs[psnrs.size() / 2];
    EXPECT_GE(median, 35.0) << "median PSNR over " << psnrs.size() << " frames";
    std::cout << "median PSNR " << median << " dB over " << psnrs.size() << " frames, numbers " << numbers.front()
              << " to " << numbers.back() << "\n";
    if (median < 35.0 && worst) keep(*worst, "worst");

    // The pointer: moved onto the virtual display, it shows in the receiver's
    // picture at the mapped point, and follows a second move.
    const PixelRect shown = fittedRect(frameWidth, frameHeight, window->rect);
    // The receiver's region around a point of the virtual display.
    auto around = [&](std::pair<int, int> point) {
        const int rx = point.first * shown.width / virtualRect_.width, ry = point.second * shown.height / virtualRect_.height;
        return PixelRect{std::max(0, rx - 4), std::max(0, ry - 4), 24, 24};
    };
    // Whether, in one picture of a known frame, the region at `on` differs
    // from the painted frame (the pointer is over it) and the region at `off`
    // is the painted frame.
    auto pointerShownAt = [&](std::pair<int, int> on, std::pair<int, int> off) {
        return waitUntil([&] {
            Seen seen = look(*window);
            if (!seen.number) return false;
            const Picture painted = reference(*seen.number, seen.picture);
            return psnr(cropped(seen.picture, around(on)), cropped(painted, around(on))) < 20.0 &&
                   psnr(cropped(seen.picture, around(off)), cropped(painted, around(off))) > 30.0;
        }, 10s, 100ms);
    };
    const std::pair<int, int> first{400, 300}, second{1500, 800};
    senderScreen_->movePointer(virtualRect_.x + first.first, virtualRect_.y + first.second);
    EXPECT_TRUE(pointerShownAt(first, second)) << "the pointer does not show at its first place";
    senderScreen_->movePointer(virtualRect_.x + second.first, virtualRect_.y + second.second);
    EXPECT_TRUE(pointerShownAt(second, first)) << "the pointer did not follow its move";
    if (HasFailure()) keep(look(*window), "last");
}

TEST_F(ExtendedScreen, KillingTheReceiverEndsTheSendersSession) {
    ASSERT_NO_FATAL_FAILURE(stream());
    ASSERT_TRUE(displayWindow()) << "the receiver shows no window";
    const auto modesMade = modesOf(sender().display->name(), virtualName_);
    ASSERT_FALSE(modesMade.empty());
    const std::size_t before = sender_->log().size();
    const auto windowsBefore = shownWindows(*senderScreen_);
    // The last acknowledgement left at most one period (0.8 s) before the kill.
    const auto killed = Clock::now();
    receiver_->signal(SIGKILL);
    ASSERT_TRUE(logShows(*sender_, "[KZ-7009] Connessione persa: nessun ACK da ", 15s));
    const auto lost = Clock::now() - killed;
    std::cout << "KZ-7009 on the sender " << std::chrono::duration<double>(lost).count() << " s after the kill\n";
    EXPECT_GT(lost, 4s - 800ms);
    EXPECT_LE(lost, 7s + 300ms);
    const std::string after = sender_->log().substr(before);
    EXPECT_NE(where(after, "🛑 Fine della sessione"), std::string::npos);
    // Back to the device list, its output off and its modes gone, DUMMY0 untouched.
    EXPECT_TRUE(waitUntil([&] { return litOutputs(sender().display->name()).size() == 1; }, 10s))
        << "the virtual display's output stayed on";
    EXPECT_EQ(litOutputs(sender().display->name()).at("DUMMY0"), dummy0_);
    EXPECT_TRUE(modesOf(sender().display->name(), virtualName_).empty()) << "the modes it made stayed";
    EXPECT_EQ(modesOf(sender().display->name(), "DUMMY0"), dummy0Modes_);
    EXPECT_TRUE(newWindowShows(*senderScreen_, windowsBefore, 15s)) << "the sender's start window did not show";
    std::this_thread::sleep_for(1s); // a process that would end late
    EXPECT_TRUE(sender_->running()) << "the sender did not keep running";
}

// Another program turns the virtual display's output off during the session:
// the sender ends it and tells the user, once, with its alert on its screen.
TEST_F(ExtendedScreen, TurningTheVirtualOutputOffFromOutsideAlertsTheUserOnce) {
    ASSERT_NO_FATAL_FAILURE(stream());
    const auto windowsBefore = shownWindows(*senderScreen_);
    ASSERT_EQ(runChild({"xrandr", "-display", sender().display->name(), "--output", virtualName_, "--off"}), 0);
    ASSERT_TRUE(logShows(*sender_, "⚠️ VirtualDisplay perso e non recuperabile — tear-down pipeline", 20s));
    EXPECT_TRUE(logShows(*sender_, "🛑 Fine della sessione", 10s));
    // The alert's title, in either language the application may speak, with
    // the application's name after it.
    const std::set<std::string> titles{"Lo schermo aggiuntivo è andato perso — Orvanto",
                                       "The extra screen was lost — Orvanto"};
    auto alerts = [&] {
        std::vector<ShownWindow> found;
        for (const auto& w : senderScreen_->windows())
            if (w.instance == "orvanto" && titles.count(w.name)) found.push_back(w);
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return !alerts().empty(); }, 15s)) << "no alert on the sender's screen";
    const ShownWindow alert = alerts().front();
    Seen shot;
    shot.picture = senderScreen_->grab(alert.rect);
    keep(shot, "lost-display-alert");
    std::cout << "--- the alert's picture is kept in " << kept_ << "\n";
    // The role goes back to the device list, whose window comes after; the alert is still the only one.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto id : shownWindows(*senderScreen_))
            if (!windowsBefore.count(id) && id != alert.id) return true;
        return false;
    }, 15s)) << "the device list did not show";
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_TRUE(sender_->running());
}

// Every way a user or the desktop ends the sender from outside: a kill,
// Ctrl+C, a closed terminal, the quit key of a terminal.
class StoppedSender : public ExtendedScreen, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedSender, EndsTheReceiversRoleAndLeavesTheDesktopAsItWas) {
    ASSERT_NO_FATAL_FAILURE(stream());
    const auto display = displayWindow();
    ASSERT_TRUE(display) << "the receiver shows no window";
    ASSERT_FALSE(ourModes(sender().display->name()).empty());
    const auto windowsBefore = shownWindows(*receiverScreen_);
    const auto stopped = Clock::now();
    sender_->signal(GetParam());
    EXPECT_EQ(sender_->exitWithin(15s), 0) << "the sender did not exit cleanly";
    EXPECT_EQ(litOutputs(sender().display->name()).size(), 1u) << "the sender left its output on";
    EXPECT_EQ(litOutputs(sender().display->name()).at("DUMMY0"), dummy0_);
    EXPECT_TRUE(ourModes(sender().display->name()).empty()) << "the sender left its modes";
    const std::string name = std::string("SIG") + sigabbrev_np(GetParam());
    EXPECT_NE(where(sender_->log(), name + " ricevuto → chiudo l'app"), std::string::npos);
    ASSERT_TRUE(logShows(*receiver_, "] Connessione persa (", 15s));
    const auto lost = Clock::now() - stopped;
    std::cout << "KZ-7009 on the receiver " << std::chrono::duration<double>(lost).count() << " s after " << name << "\n";
    const std::string log = receiver_->log();
    EXPECT_NE(where(log, "[KZ-7009] Connessione persa ("), std::string::npos);
    EXPECT_NE(where(log, "s senza pacchetti) → l'app resta in background, senza avvisi"), std::string::npos);
    // The stream and its heartbeats stop with the signal.
    EXPECT_GT(lost, 3s - 200ms);
    EXPECT_LE(lost, 10s);
    EXPECT_TRUE(logShows(*receiver_, "🔌 Connessione persa sul ricevitore ", 10s));
    EXPECT_TRUE(waitUntil([&] { return !shownWindows(*receiverScreen_).count(display->id); }, 10s))
        << "the display window stayed open";
    // Without a tray, what stays is the start window; the process lives on.
    EXPECT_TRUE(newWindowShows(*receiverScreen_, windowsBefore, 15s)) << "the receiver's start window did not show";
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(receiver_->running()) << "the receiver did not keep running";
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedSender, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

TEST_F(ExtendedScreen, AWindowLeftOnTheExtraScreenIsBackOnTheMainMonitorAfterTheSession) {
    ASSERT_NO_FATAL_FAILURE(stream());
    // The sender's desktop: a window manager, and another application's
    // window that the user moved onto the extended screen.
    TestWindowManager manager(sender().display->name());
    if (!manager.running()) GTEST_SKIP() << "no window manager: " << manager.failure();
    TestClientWindow clock(sender().display->name(), virtualRect_.x + 400, virtualRect_.y + 300);
    ASSERT_TRUE(waitUntil([&] {
        return clock.framed() && clock.listed() &&
               clock.frame().inside(virtualRect_.x, virtualRect_.y, virtualRect_.width, virtualRect_.height);
    }, 15s)) << "the window is not on the extended screen";

    sender_->signal(SIGTERM);
    EXPECT_EQ(sender_->exitWithin(15s), 0) << "the sender did not exit cleanly";
    EXPECT_EQ(litOutputs(sender().display->name()).size(), 1u) << "the sender left its output on";
    EXPECT_TRUE(waitUntil([&] { return clock.frame().inside(dummy0_.x, dummy0_.y, dummy0_.width, dummy0_.height); }, 10s))
        << "the window stayed at " << clock.frame().x << "," << clock.frame().y << ", off DUMMY0";
}

TEST_F(ExtendedScreen, AStreamTheReceiverCannotDecodeShowsTheOverlayInItsFailureLook) {
    ASSERT_NO_FATAL_FAILURE(startReceiver({"ORVANTO_TEST_RIFIUTA_OLTRE=1280x720"}));
    ASSERT_NO_FATAL_FAILURE(startSender());
    // Something moves on the new screen, as it does under a user's hands.
    ASSERT_TRUE(logShows(*sender_, "✅ Pipeline completa avviata.", 60s)) << "the sender never streamed";
    for (const auto& [name, rect] : litOutputs(sender().display->name()))
        if (name != "DUMMY0") virtualRect_ = rect;
    ASSERT_NO_FATAL_FAILURE(paint());
    ASSERT_TRUE(logShows(*receiver_, "🧪 PROVA — rifiuto forzato: 1920x1080 supera il limite di prova 1280x720", 90s));
    // No preset is smaller than 1920×1080 in both dimensions. The status is
    // named after our decoder, not a macOS component.
    EXPECT_TRUE(waitUntil([&] { return lineWith(receiver_->log(), {"❌ H.264 a 1920×1080 non decodificabile (", "=-12910) → KZ-4004"}); }, 10s))
        << "the refusal was not logged with its code";
    const auto window = displayWindow();
    ASSERT_TRUE(window);
    // The dimmed background over the window, and the card in its middle,
    // lighter than the dim around it, with the quit button: a light bar with
    // its title's ink on it.
    const int cx = window->rect.x + window->rect.width / 2, cy = window->rect.y + window->rect.height / 2;
    auto brightness = [](const Picture& p) {
        double sum = 0;
        for (auto v : p.pixels) sum += ((v >> 16) & 0xff) + ((v >> 8) & 0xff) + (v & 0xff);
        return sum / (3.0 * static_cast<double>(p.pixels.size()));
    };
    auto grey = [](std::uint32_t v) { return static_cast<int>(((v >> 16) & 0xff) + ((v >> 8) & 0xff) + (v & 0xff)) / 3; };
    auto buttonWithTitle = [&] {
        const Picture below = receiverScreen_->grab({cx - 190, cy, 380, 240});
        for (int y = 0; y < below.height; ++y) {
            int run = 0, longest = 0;
            for (int x = 0; x < below.width; ++x) {
                run = grey(below.at(x, y)) > 200 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            if (longest < 90) continue;
            // A light row of the button: its title's ink lies a few rows lower.
            int ink = 0;
            for (int dy = 0; dy < 24 && y + dy < below.height; ++dy)
                for (int x = 0; x < below.width; ++x)
                    if (grey(below.at(x, y + dy)) < 90 && grey(below.at(x, y)) > 200) ++ink;
            if (ink > 20) return true;
        }
        return false;
    };
    bool card = false, button = false;
    waitUntil([&] {
        const double middle = brightness(receiverScreen_->grab({cx - 150, cy - 60, 300, 40}));
        const double beside = brightness(receiverScreen_->grab({cx - 380, cy - 60, 100, 40}));
        const double edge = brightness(receiverScreen_->grab({window->rect.x + 10, window->rect.y + 200, 100, 100}));
        card = middle > beside + 10 && beside < 0.55 * 255 && edge < 0.55 * 255;
        button = buttonWithTitle();
        return card && button;
    }, 15s, 100ms);
    EXPECT_TRUE(card) << "no card over a dimmed window";
    EXPECT_TRUE(button) << "no button with a title on the card";
    const bool shown = card && button;
    if (!shown) keep({receiverScreen_->grab(window->rect), std::nullopt}, "overlay");
}

// Traced, both processes write their frame timeline as they quit, and the
// reader finds every stage of both processes for most frames (of those not
// dropped by design: held by the admission, replaced in the encoder's pump
// or in the slot), numbers rising and stamps rising along the stages. The
// sender stamps each step of the start, and the session's first frame, the
// wire's number 0, is stamped drawn like any other.
TEST_F(ExtendedScreen, ATracedSessionTimesEveryStageOfMostFramesInOrder) {
    TemporaryFolder traces;
    const auto receiverTrace = traces.path() / "receiver.trace";
    const auto senderTrace = traces.path() / "sender.trace";
    ASSERT_NO_FATAL_FAILURE(
        stream({"ORVANTO_TRACE=" + receiverTrace.string()}, {"ORVANTO_TRACE=" + senderTrace.string()}));
    ASSERT_NO_FATAL_FAILURE(paint());
    const auto window = displayWindow();
    ASSERT_TRUE(window) << "the receiver shows no window over its screen";
    // Two seconds of the painter's frames seen on the receiver's screen.
    std::optional<std::uint32_t> first, last;
    EXPECT_TRUE(waitUntil([&] {
        const auto number = look(*window).number;
        if (number && painter_->painted().count(*number)) {
            if (!first) first = number;
            last = number;
        }
        return first && last && *last >= *first + 60;
    }, 30s, 100ms)) << "the painter's frames did not move on the receiver's screen";

    sender_->signal(SIGTERM);
    EXPECT_EQ(sender_->exitWithin(15s), 0) << "the sender did not exit cleanly";
    // The receiver leaves the session as it does when a sender goes, then quits: its trace is written on the way out.
    EXPECT_TRUE(logShows(*receiver_, "🔌 Connessione persa sul ricevitore ", 20s));
    receiver_->signal(SIGTERM);
    EXPECT_EQ(receiver_->exitWithin(15s), 0) << "the receiver did not exit cleanly";
    ASSERT_TRUE(std::filesystem::exists(senderTrace)) << "the sender wrote no trace";
    ASSERT_TRUE(std::filesystem::exists(receiverTrace)) << "the receiver wrote no trace";

    std::string table;
    const int status = runChild({"python3", std::string(ORVANTO_SOURCE_DIR) + "/scripts/traccia",
                                 senderTrace.string(), receiverTrace.string(), "--min-complete", "0.75"},
                                &table);
    std::cout << table;
    EXPECT_EQ(status, 0) << table;
    EXPECT_NE(table.find("stages: damage seen, captured, converted, admitted, encode in, encode out, "
                          "first datagram sent, last datagram sent, first datagram received, "
                          "last datagram received, reassembled, decode in, decode out, slot taken, uploaded, drawn\n"),
              std::string::npos)
        << "a stage is missing from the timeline";

    using Tappa = TracciaFotogrammi::Tappa;
    const FileTraccia mittente = FileTraccia::apri(senderTrace);
    for (const auto& [passo, nome] : {std::pair{Tappa::pipelineAvviata, "stream open"},
                                      {Tappa::primaConferma, "first acknowledgement"},
                                      {Tappa::uscitaAccesa, "output on"}, {Tappa::modoImpostato, "mode set"}})
        EXPECT_TRUE(mittente.ha(passo, 0)) << "the start's step \"" << nome << "\" is not stamped";
    const FileTraccia ricevitore = FileTraccia::apri(receiverTrace);
    // Uploaded, the first frame reaches the screen as the ones after it do.
    EXPECT_TRUE(!ricevitore.ha(Tappa::caricato, 0) || ricevitore.ha(Tappa::disegnato, 0))
        << "the first frame was uploaded but never stamped drawn";
}

TEST_F(ExtendedScreen, AStillScreenIsShownToo) {
    // Nothing is drawn on the new screen after it is made: its first picture
    // must still reach the receiver.
    ASSERT_NO_FATAL_FAILURE(stream());
    EXPECT_TRUE(logShows(*receiver_, "📺 Decoded resolution change: 1920x1080", 20s))
        << "the receiver never got a picture of a still screen";
}


// A host on the cable sends mutated copies of the stream from the sender's
// own address and port while the sender's screen is still: the frames it
// saw, renumbered as the next ones and with bytes overwritten. The receiver
// shows none of what it could not decode whole, the sender's picture is on
// its screen within a second of the burst, and the next change shows too.
TEST_F(ExtendedScreen, MutatedDatagramsFromTheSendersPortLeaveTheSendersPictureOnAStillScreen) {
    ASSERT_NO_FATAL_FAILURE(stream());
    const auto window = displayWindow();
    ASSERT_TRUE(window) << "the receiver shows no window over its screen";
    AscoltoCavo cavo(receiver().inside, TwoMachines::cable, OrvantoConstants::videoPort);
    InvioContraffatto falso(sender().inside);
    ASSERT_TRUE(cavo.pronto() && falso.pronto()) << "no packet or raw socket in the sides' networks";

    // The sender's video datagrams caught so far, by frame, the complete
    // frames only; the port they came from and the newest frame number.
    std::uint16_t port = 0;
    std::uint32_t newest = 0;
    auto caught = [&] {
        std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>> frames;
        const std::uint32_t from = ::inet_addr(sender().address.c_str());
        for (const auto& d : cavo.presi()) {
            const auto header = PacketHeader::fromData(d.carico);
            if (d.da != from || !header || header->isKeepalive() || header->isAck() || header->isCursor() ||
                header->totalPackets == 0 || header->frameID >= PacketHeader::cursorFrameID)
                continue;
            port = d.portaDa;
            newest = std::max(newest, header->frameID);
            frames[header->frameID].push_back(d.carico);
        }
        std::erase_if(frames, [](const auto& frame) {
            return frame.second.size() != PacketHeader::fromData(frame.second.front())->totalPackets;
        });
        return frames;
    };

    // Moving frames to copy, then a still screen.
    ASSERT_NO_FATAL_FAILURE(paint());
    ASSERT_TRUE(waitUntil([&] { return caught().size() >= 20; }, 30s, 250ms))
        << "too few of the sender's frames were caught on the cable";
    painter_->stop();
    const std::uint32_t still = *painter_->last();
    auto shows = [&](std::uint32_t number) {
        const Seen seen = look(*window);
        return seen.number == number && psnr(seen.picture, reference(number, seen.picture)) >= 30.0;
    };
    ASSERT_TRUE(waitUntil([&] { return shows(still); }, 10s)) << "the still frame " << still << " does not show";
    const auto frames = caught();

    // The last twenty, numbered as the next twenty, one byte in 97 of each
    // payload overwritten past its first 64.
    std::uint32_t seed = 61;
    std::uint32_t next = newest + 1;
    for (auto frame = std::prev(frames.end(), 20); frame != frames.end(); ++frame, ++next) {
        for (auto datagram : frame->second) {
            datagram[2] = static_cast<std::uint8_t>(next >> 24);
            datagram[3] = static_cast<std::uint8_t>(next >> 16);
            datagram[4] = static_cast<std::uint8_t>(next >> 8);
            datagram[5] = static_cast<std::uint8_t>(next);
            for (std::size_t i = OrvantoConstants::headerSize + 64; i < datagram.size(); i += 97) {
                seed = seed * 1103515245u + 12345u;
                datagram[i] = static_cast<std::uint8_t>(seed >> 16);
            }
            ASSERT_TRUE(falso.invia(port, receiver().address, OrvantoConstants::videoPort, datagram));
        }
    }
    const auto sent = Clock::now();

    // From the end of the burst on, the picture is the still frame, once
    // within a second and at every look for two seconds more.
    const bool back = waitUntil([&] { return shows(still); }, 1s, 20ms);
    const auto shown = Clock::now() - sent;
    std::cout << "the still frame is seen " << std::chrono::duration<double>(shown).count()
              << " s after the burst\n";
    EXPECT_TRUE(back) << "the receiver's picture is not the sender's a second after the burst";
    int wrong = 0;
    for (const auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(100ms))
        if (!shows(still)) ++wrong;
    EXPECT_EQ(wrong, 0) << "the receiver's picture left the sender's after the burst";
    if (HasFailure()) keep(look(*window), "after-burst");

    // A change on the still screen shows as any other (the bound leaves a
    // loaded machine its time: kept from the screen, it never shows).
    painter_->paint(still + 1);
    const auto painted = Clock::now();
    EXPECT_TRUE(waitUntil([&] { return shows(still + 1); }, 10s, 20ms)) << "the next change did not show";
    std::cout << "the next change shows " << std::chrono::duration<double>(Clock::now() - painted).count()
              << " s after it was painted\n";
    if (HasFailure()) keep(look(*window), "next-change");
}

} // namespace
} // namespace orvanto
