// The receiver role as a user meets it: the real orvanto started with
// ORVANTO_ROLE=receiver on Xvfb (OpenGL on llvmpipe), inside the avahi
// sandbox, and a sender in this test: our encoder's 1280×720 moving pattern
// at 30 frames a second, cut by the framer and sent to 127.0.0.1:5000. The
// receiver announces itself, acknowledges, decodes and draws; a second
// source on 127.0.0.2 sending meanwhile is refused and never answered; when
// the sender stops, the loss is
// seen once after 3 to 4 s, the application's loss path runs and the
// application stays up.

#include "foundation/stream/PacketHeader.hpp"
#include "platform/discovery/AvahiDirectory.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"
#include "platform/video/TestStream.hpp"
#include "sender/pipeline/PacketFramer.hpp"
#include "sender/pipeline/UDPSenderProva.hpp"
#include "support/AvahiSandbox.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <xcb/xcb.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

extern "C" char** environ;

// One orvanto process with folders of its own, its output in a file.
class Applicazione {
public:
    Applicazione(const std::string& display, const std::filesystem::path& base, std::vector<std::string> extra) {
        for (const char* folder : {"home", "config", "data", "state", "cache", "run"})
            std::filesystem::create_directories(base / folder);
        ::chmod((base / "run").c_str(), 0700);
        log_ = base / "orvanto.log";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            auto name = entry.substr(0, entry.find('='));
            if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name.substr(0, 4) == "XDG_" || name.substr(0, 8) == "ORVANTO_" || name == "DBUS_SESSION_BUS_ADDRESS")
                continue;
            env.emplace_back(entry);
        }
        env.push_back("HOME=" + (base / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (base / "config").string());
        env.push_back("XDG_DATA_HOME=" + (base / "data").string());
        env.push_back("XDG_STATE_HOME=" + (base / "state").string());
        env.push_back("XDG_CACHE_HOME=" + (base / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (base / "run").string());
        env.push_back("DISPLAY=" + display);
        for (auto& e : extra) env.push_back(std::move(e));
        pid_ = spawnLogged({ORVANTO_EXECUTABLE}, env, log_);
    }
    ~Applicazione() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool running() {
        if (pid_ <= 0 || status_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        return true;
    }
    std::optional<int> exitWithin(Steady::duration limit) {
        const auto end = Steady::now() + limit;
        while (running() && Steady::now() < end) std::this_thread::sleep_for(20ms);
        if (!status_) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    void signal(int number) const { ::kill(pid_, number); }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // When `text` first showed in the log, waiting at most `limit`.
    std::optional<Steady::time_point> waitFor(const std::string& text, Steady::duration limit) const {
        const auto end = Steady::now() + limit;
        for (;;) {
            if (log().find(text) != std::string::npos) return Steady::now();
            if (Steady::now() >= end) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
    }
    std::size_t count(const std::string& text) const {
        const auto all = log();
        std::size_t n = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST(ReceiverRole, DrawsTheStreamAcknowledgesAndOutlivesTheSendersSilence) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    TestXServer x{TestXServer::Kind::xvfb, "1920x1080x24"};
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();

    // The stream first, so that the receiver's time-out is not spent on it.
    const auto units = TestStream::encode(VideoCodec::h264, 1280, 720, 120, 30);
    PacketFramer framer;
    std::vector<std::vector<Bytes>> frames;
    framer.packetHandler = [&](Bytes d, std::uint32_t, bool) { frames.back().push_back(std::move(d)); };
    for (const auto& unit : units) {
        frames.emplace_back();
        framer.packetize(unit.bytes, unit.keyframe);
    }

    TemporaryFolder folder;
    Applicazione app(x.name(), folder.path(), {"ORVANTO_ROLE=receiver", "ORVANTO_SENDER_TIMEOUT=120"});
    ASSERT_TRUE(app.waitFor("✅ Pipeline pronta", 20s)) << app.log();

    // Announced: the service is browsable.
    {
        MainQueue main;
        AvahiDirectory directory(main);
        std::optional<ServiceDirectory::FoundService> found;
        auto browsing = directory.browse("_orvanto._udp", {.found = [&](const auto& s) { found = s; }, .removed = {}, .failed = {}, .offline = {}});
        EXPECT_TRUE(main.runUntil([&] { return found.has_value(); }, 15s)) << "_orvanto._udp not browsable";
    }

    prova::PeerUDP sender("127.0.0.1");
    prova::PeerUDP intruso("127.0.0.2");
    const auto to = prova::indirizzo("127.0.0.1", 5000);
    std::vector<double> acks;
    const auto inizio = Steady::now();
    // Replies on the sender's socket, gathered while it sends.
    auto ascolta = [&] {
        while (auto r = sender.ricevi(0ms)) {
            const auto header = PacketHeader::fromData(r->bytes);
            if (header && header->isAck() && !header->wantsKeyframe())
                acks.push_back(std::chrono::duration<double>(Steady::now() - inizio).count());
        }
    };
    auto ultimoInvio = Steady::now();
    for (int giro = 0; giro < 2; ++giro) {
        for (const auto& frame : frames) {
            for (const auto& d : frame) sender.invia(d, to);
            intruso.invia(frame.front(), to);
            ultimoInvio = Steady::now();
            const auto prossimo = ultimoInvio + 33ms;
            while (Steady::now() < prossimo) {
                ascolta();
                std::this_thread::sleep_for(2ms);
            }
        }
    }
    ascolta();
    EXPECT_EQ(app.count("🎯 Primo packet ricevuto — Sender collegato!"), 1u) << app.log();
    EXPECT_GE(app.count("📺 Decoded resolution change: 1280x720 (era 0x0)"), 1u) << app.log();
    const auto log = app.log();
    EXPECT_LT(log.find("📺 Decoded resolution change"), log.find("[PassiCollegamento] segna 3: completed"));
    EXPECT_NE(log.find("[PassiCollegamento] segna 4: completed"), std::string::npos) << log;
    EXPECT_NE(log.find("🎨 render:"), std::string::npos) << "nothing drawn\n" << log;

    // Acknowledgements every 0.8 s ± 0.1 s, once the first pictures are in:
    // the typical gap, and as many as the time allows (one tick held up by a
    // loaded machine moves one gap, not the beat). A loaded machine also
    // brings the first pictures in later, so only enough for a median is
    // asked; their number is judged against the time they span.
    ASSERT_GE(acks.size(), 5u);
    std::vector<double> intervalli;
    for (std::size_t i = 2; i < acks.size(); ++i) intervalli.push_back(acks[i] - acks[i - 1]);
    std::nth_element(intervalli.begin(), intervalli.begin() + intervalli.size() / 2, intervalli.end());
    EXPECT_NEAR(intervalli[intervalli.size() / 2], 0.8, 0.1) << "the median gap";
    EXPECT_NEAR(static_cast<double>(acks.size() - 1), (acks.back() - acks[1]) / 0.8 + 1, 1.0) << "acks over the time";
    EXPECT_FALSE(intruso.ricevi(0ms)) << "the other source heard back";
    EXPECT_EQ(app.count("⚠️ Datagrammi da 127.0.0.2:" + std::to_string(intruso.porta()) + " scartati"), 1u)
        << app.log();

    // The sender falls silent.
    const auto perdita = app.waitFor("[KZ-7009]", 8s);
    ASSERT_TRUE(perdita) << app.log();
    const double dopo = std::chrono::duration<double>(*perdita - ultimoInvio).count();
    EXPECT_GE(dopo, 3.0);
    EXPECT_LE(dopo, 4.6);
    EXPECT_TRUE(app.waitFor("🔌 Connessione persa sul ricevitore", 5s)) << app.log();
    // Without the application's loss path the notice would quit it a fifth
    // of a second later: it does not leave in ten times that.
    EXPECT_EQ(app.exitWithin(2s), std::nullopt) << app.log();
    EXPECT_EQ(app.count("[KZ-7009]"), 1u);
    EXPECT_NE(app.log().find("[DisplayLink] ⏹  DisplayLink stopped"), std::string::npos) << "the display window closed";

    // It leaves when told, and only then.
    EXPECT_EQ(app.count("SIGTERM ricevuto"), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitWithin(20s), std::optional<int>(0)) << app.log();
    EXPECT_EQ(app.count("SIGTERM ricevuto → chiudo l'app"), 1u) << app.log();
}

// Ended by a signal while pictures still arrive, the receiver quits as it
// does out of a session: status 0, and under the sanitizers nothing of the
// role left unfreed (a leak report turns the status non-zero).
TEST(ReceiverRole, QuitsCleanlyWhenSignalledWhileTheStreamStillArrives) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    TestXServer x{TestXServer::Kind::xvfb, "1920x1080x24"};
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    const auto units = TestStream::encode(VideoCodec::h264, 1280, 720, 30, 30);
    TemporaryFolder folder;
    Applicazione app(x.name(), folder.path(), {"ORVANTO_ROLE=receiver"});
    ASSERT_TRUE(app.waitFor("✅ Pipeline pronta", 20s)) << app.log();

    prova::PeerUDP sender("127.0.0.1");
    const auto to = prova::indirizzo("127.0.0.1", 5000);
    PacketFramer framer;
    framer.packetHandler = [&](Bytes d, std::uint32_t, bool) { sender.invia(d, to); };
    // The pattern again and again at 30 frames a second, each time under new
    // frame numbers, until `done` or `limit`.
    std::size_t next = 0;
    auto streamUntil = [&](const std::function<bool()>& done, Steady::duration limit) {
        const auto end = Steady::now() + limit;
        while (!done()) {
            if (Steady::now() >= end) return false;
            const auto& unit = units[next++ % units.size()];
            framer.packetize(unit.bytes, unit.keyframe);
            std::this_thread::sleep_for(33ms);
        }
        return true;
    };
    // Decoded and drawn: the session runs with its windows.
    ASSERT_TRUE(streamUntil([&] { return app.count("[PassiCollegamento] segna 4: completed") > 0; }, 30s))
        << app.log();

    app.signal(SIGTERM);
    std::optional<int> status;
    streamUntil([&] { return (status = app.exitWithin(0ms)).has_value(); }, 30s);
    EXPECT_EQ(status, std::optional<int>(0)) << app.log();
    EXPECT_EQ(app.count("SIGTERM ricevuto → chiudo l'app"), 1u) << app.log();
}

// What the X server shows at (x, y): 0xRRGGBB.
std::uint32_t pixel(const std::string& display, int x, int y) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 1, 1, ~0u),
        nullptr);
    std::uint32_t valore = 0;
    if (image && xcb_get_image_data_length(image) >= 4)
        valore = *reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image)) & 0xFFFFFF;
    std::free(image);
    xcb_disconnect(c);
    return valore;
}

TEST(ReceiverRole, ARefusedStreamShowsTheFailureCardAndTheKeysOfTheFullScreenWork) {
    if (!insideAvahiSandbox()) return runInsideAvahiSandbox();
    TestXServer x{TestXServer::Kind::xvfb, "1920x1080x24"};
    if (!x.running()) GTEST_SKIP() << "no test X server: " << x.failure();
    const auto units = TestStream::encode(VideoCodec::h264, 1280, 720, 10, 30);
    TemporaryFolder folder;
    Applicazione app(x.name(), folder.path(), {"ORVANTO_ROLE=receiver", "ORVANTO_TEST_RIFIUTA_OLTRE=640x360"});
    ASSERT_TRUE(app.waitFor("✅ Pipeline pronta", 20s)) << app.log();
    const auto centro = pixel(x.name(), 960, 540);

    PacketFramer framer;
    prova::PeerUDP sender("127.0.0.1");
    const auto to = prova::indirizzo("127.0.0.1", 5000);
    framer.packetHandler = [&](Bytes d, std::uint32_t, bool) { sender.invia(d, to); };
    for (const auto& unit : units) framer.packetize(unit.bytes, unit.keyframe);
    // No smaller preset than 1280×720: nothing to suggest.
    ASSERT_TRUE(app.waitFor("non decodificabile (stato decoder=-12910) → KZ-4004", 10s)) << app.log();
    // The card fades in: its light centre, within a deadline.
    const auto luce = [](std::uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
    std::uint32_t card = centro;
    const auto scadenza = std::chrono::steady_clock::now() + 10s;
    while (luce(card) <= 3 * 150 && std::chrono::steady_clock::now() < scadenza) {
        std::this_thread::sleep_for(20ms);
        card = pixel(x.name(), 960, 540);
    }
    EXPECT_NE(card, centro) << "the card covers the centre";
    EXPECT_GT(luce(card), 3u * 150) << std::hex << card;

    TestKeyboard keyboard(x.name());
    keyboard.chord({keyboard.keyOf(0xffe3), keyboard.keyOf(0xffe9), keyboard.keyOf('h')});
    EXPECT_TRUE(app.waitFor("📊 HUD toggle (Ctrl+Alt+H)", 5s)) << app.log();
    // No menu bar over the full screen, yet the menu's Ctrl+. leaves the role.
    keyboard.chord({keyboard.keyOf(0xffe3), keyboard.keyOf('.')});
    EXPECT_TRUE(app.waitFor("👆 Disconnetti dal menu dell'app (monitor)", 5s)) << app.log();
    EXPECT_TRUE(app.waitFor("Stopping Receiver engine…", 5s)) << app.log();
    EXPECT_TRUE(app.running());
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitWithin(20s), std::optional<int>(0)) << app.log();
}

} // namespace
} // namespace orvanto
