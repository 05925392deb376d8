// Real orvanto processes on a private X server, each test with its own home,
// settings and runtime folder: one copy per session, links handed to the
// running copy, and the ordered shutdown on SIGTERM.

#include "connector/mcp/SessioneMCP.hpp"
#include "platform/displays/Displays.hpp"
#include "platform/displays/TestXServer.hpp"
#include "platform/session/TestBus.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/ProgrammiCheRegistrano.hpp"
#include "support/TestFileManager1.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/AccessibilityReader.hpp"
#include "support/ScreenReader.hpp"
#include "support/TestWindowManager.hpp"
#include "platform/hotkeys/TestKeyboard.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Becomes orvanto with this process's own arguments.
[[noreturn]] void becomeOrvanto() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> words;
    for (std::size_t start = 0; start < all.size();) {
        const auto end = all.find('\0', start);
        words.push_back(all.substr(start, end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    words[0] = ORVANTO_EXECUTABLE;
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(ORVANTO_EXECUTABLE, argv.data());
    ::_exit(127);
}

// A copy of this binary started with ORVANTO_TEST_CHILD=cancello is a gate:
// it says on descriptor 4 that it has arrived, waits until descriptor 3 is
// closed, and then becomes orvanto with its own arguments. Copies that wait
// at one gate start orvanto at the same moment, however loaded the machine.
const bool gateOpened = [] {
    const char* role = std::getenv("ORVANTO_TEST_CHILD");
    if (!role || std::string_view(role) != "cancello") return false;
    ::unsetenv("ORVANTO_TEST_CHILD");
    (void)!::write(4, "x", 1);
    ::close(4);
    char byte;
    while (::read(3, &byte, 1) != 0 && errno == EINTR) {
    }
    ::close(3);
    becomeOrvanto();
}();

// A copy of this binary started with ORVANTO_TEST_CHILD=sovrapponi becomes
// orvanto with its own arguments in a mount namespace of its own, where the
// folder ORVANTO_TEST_SOPRA lies over /usr/bin (ORVANTO_TEST_LAVORO is the
// overlay's work folder): programs that libraries start by their absolute
// path can be replaced. It exits with 125 when the overlay cannot be made.
const bool overlaid = [] {
    const char* role = std::getenv("ORVANTO_TEST_CHILD");
    if (!role || std::string_view(role) != "sovrapponi") return false;
    const std::string options = std::string("lowerdir=/usr/bin,upperdir=") + std::getenv("ORVANTO_TEST_SOPRA") +
                                ",workdir=" + std::getenv("ORVANTO_TEST_LAVORO");
    for (const char* name : {"ORVANTO_TEST_CHILD", "ORVANTO_TEST_SOPRA", "ORVANTO_TEST_LAVORO"}) ::unsetenv(name);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("overlay", "/usr/bin", "overlay", 0, options.c_str()) != 0) {
        std::perror("overlay over /usr/bin");
        ::_exit(125);
    }
    becomeOrvanto();
}();

// The processes, other than this one, whose environment holds `entry`.
std::vector<std::string> processesWith(const std::string& entry) {
    std::vector<std::string> found;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = process.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
        std::ifstream in(process.path() / "environ", std::ios::binary);
        const std::string environment{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string nul(1, '\0');
        if ((nul + environment).find(nul + entry + nul) == std::string::npos) continue;
        std::ifstream name(process.path() / "comm");
        std::string comm;
        std::getline(name, comm);
        found.push_back(pid + " " + comm);
    }
    return found;
}

// One orvanto process, its standard output and error in a file; killed if a
// test leaves it running.
class Copia {
public:
    // With `gate` ({read end, write end} of two pipes), the copy waits at
    // the gate of this binary before it becomes orvanto; `viaThisBinary`
    // starts this binary too, for the role its environment gives it.
    Copia(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          std::filesystem::path log, std::optional<std::pair<int, int>> gate = std::nullopt,
          bool viaThisBinary = false)
        : log_(std::move(log)) {
        std::vector<std::string> words{gate || viaThisBinary ? ownExecutable() : ORVANTO_EXECUTABLE};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<ChildDescriptor> descriptors;
        if (gate) descriptors = {{3, gate->first}, {4, gate->second}};
        pid_ = spawnLogged(words, environment, log_, descriptors);
    }
    ~Copia() {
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
    // The exit status once it has exited within `limit`; -1 for a death by signal.
    std::optional<int> exitWithin(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (running() && Clock::now() < end) std::this_thread::sleep_for(20ms);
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
    bool logShowsWithin(const std::string& text, Clock::duration limit) const {
        const auto end = Clock::now() + limit;
        for (;;) {
            if (log().find(text) != std::string::npos) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

private:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Everything an orvanto process of this session sees: folders of its own and
// the test's X server.
class Sessione {
public:
    // `argomentiX` go to the X server (an extension left out...).
    explicit Sessione(TestXServer::Kind kind = TestXServer::Kind::xvfb, std::vector<std::string> argomentiX = {})
        : x_(kind, "1280x800x24", std::move(argomentiX)) {
        if (!x_.running()) return;
        for (const char* folder : {"home", "config", "data", "state", "cache", "run"})
            std::filesystem::create_directories(folder_.path() / folder);
        ::chmod((folder_.path() / "run").c_str(), 0700);
    }

    // Empty when the X server could not start.
    std::string skipReason() const { return x_.running() ? "" : "no test X server: " + x_.failure(); }

    std::vector<std::string> environment(bool withDisplay = true) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            auto name = entry.substr(0, entry.find('='));
            if (name == "HOME" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" ||
                name == "DESKTOP_STARTUP_ID" || name.substr(0, 4) == "XDG_" || name.substr(0, 8) == "ORVANTO_")
                continue;
            env.emplace_back(entry);
        }
        const auto& base = folder_.path();
        env.push_back("HOME=" + (base / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (base / "config").string());
        env.push_back("XDG_DATA_HOME=" + (base / "data").string());
        env.push_back("XDG_STATE_HOME=" + (base / "state").string());
        env.push_back("XDG_CACHE_HOME=" + (base / "cache").string());
        env.push_back("XDG_RUNTIME_DIR=" + (base / "run").string());
        if (withDisplay) env.push_back("DISPLAY=" + x_.name());
        return env;
    }

    std::unique_ptr<Copia> avvia(const std::string& name, const std::vector<std::string>& arguments = {},
                                 bool withDisplay = true) const {
        return std::make_unique<Copia>(arguments, environment(withDisplay), folder_.path() / (name + ".log"));
    }
    // A copy that waits at `gate` (see gateOpened) before it starts.
    std::unique_ptr<Copia> alCancello(const std::string& name, const std::vector<std::string>& arguments,
                                      std::pair<int, int> gate) const {
        auto env = environment();
        env.push_back("ORVANTO_TEST_CHILD=cancello");
        return std::make_unique<Copia>(arguments, env, folder_.path() / (name + ".log"), gate);
    }
    std::string path() const { return folder_.path().string(); }
    std::string display() const { return x_.name(); }

private:
    TestXServer x_;
    TemporaryFolder folder_;
};

constexpr auto avviata = "=== Orvanto ";

// How many lines of `text` hold `part`.
std::size_t linesWith(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The RandR modes of the X server that a copy of ours made.
std::vector<std::string> modesOfOurs(xcb_connection_t* c, xcb_window_t root) {
    std::vector<std::string> names;
    auto* r = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    if (!r) return names;
    const auto* modes = xcb_randr_get_screen_resources_current_modes(r);
    const char* text = reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(r));
    for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i) {
        std::string name(text, modes[i].name_len);
        text += modes[i].name_len;
        if (name.starts_with("orvanto-")) names.push_back(name);
    }
    std::free(r);
    return names;
}

// Waits within `limit` for the first window that a client maps on `c`'s
// screen; `c` watches the root's children.
bool firstMapWithin(xcb_connection_t* c, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        while (auto* event = xcb_poll_for_event(c)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(event);
            if (mapped) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c)) return false;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

// The windows of `display` whose name holds either text, as xwininfo lists them.
std::size_t windowsNamed(const std::string& display, const std::vector<std::string>& texts) {
    std::string tree;
    if (runChild({"xwininfo", "-display", display, "-root", "-tree"}, &tree) != 0) return 0;
    std::size_t count = 0;
    for (const auto& text : texts) count += linesWith(tree, text);
    return count;
}

// Where each text first appears in the log, in order; npos for a missing one.
std::vector<std::size_t> positions(const std::string& log, const std::vector<std::string>& texts) {
    std::vector<std::size_t> found;
    for (const auto& text : texts) found.push_back(log.find(text));
    return found;
}

} // namespace

TEST(OrvantoProcess, StaysUpThenShutsDownInOrderOnSigterm) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto app = sessione.avvia("app");
    ASSERT_TRUE(app->logShowsWithin(avviata, 10s)) << app->log();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(app->running()) << app->log();

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
    const std::string log = app->log();
    const std::vector<std::string> order = {
        "SIGTERM ricevuto",
        "ApplicationShouldTerminate — cleanup pre-quit (sync)",
        "Terminating app…",
        // The control, screen, transfer and mirroring engines and the standby say nothing at the quit when no
        // session ran and nothing waited: their places in the order are the delegate's test's.
        "Assistenti.spegniCanale",
    };
    auto found = positions(log, order);
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_NE(found[i], std::string::npos) << "missing \"" << order[i] << "\" in\n" << log;
        if (i > 0) {
            EXPECT_LT(found[i - 1], found[i]) << order[i - 1] << " / " << order[i] << "\n" << log;
        }
    }
}

TEST(OrvantoProcess, WithTheConnectorOnServesItsPrivateSocketUntilExitAndKeepsTheSwitch) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::filesystem::path settings = std::filesystem::path(sessione.path()) / "config" / "orvanto";
    const std::filesystem::path standard = settings / "com%2Enorvel%2Eorvanto.json";
    std::filesystem::create_directories(settings);
    std::ofstream(standard) << R"({"connettore.assistenti": true})";
    const std::filesystem::path cartella = std::filesystem::path(sessione.path()) / "run" / "orvanto";
    const std::filesystem::path socket = cartella / "connettore.sock";

    auto app = sessione.avvia("app");
    ASSERT_TRUE(app->logShowsWithin("Canale su " + socket.string(), 15s)) << app->log();
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat(cartella.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    if (app->log().find("una copia identica di") != std::string::npos) {
        // socat is not this install's helper: closed without a byte.
        int uscita[2], entrata[2];
        ASSERT_EQ(::pipe2(uscita, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(entrata, O_CLOEXEC), 0);
        const pid_t socat = spawnProcess({"socat", "-", "UNIX-CONNECT:" + socket.string()}, currentEnvironment(),
                                         {{0, entrata[0]}, {1, uscita[1]}});
        ASSERT_GT(socat, 0) << "socat (scripts/deps) is missing";
        ::close(uscita[1]);
        ::close(entrata[0]);
        const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
        ASSERT_EQ(::write(entrata[1], ping.data(), ping.size()), ssize_t(ping.size()));
        pollfd attesa{uscita[0], POLLIN, 0};
        ASSERT_EQ(::poll(&attesa, 1, 10000), 1);
        char byte;
        EXPECT_EQ(::read(uscita[0], &byte, 1), 0);
        ::close(entrata[1]);
        ::close(uscita[0]);
        int stato = 0;
        ::waitpid(socat, &stato, 0);
    }

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
    EXPECT_NE(app->log().find("Assistenti.spegniCanale: canale fermato"), std::string::npos) << app->log();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
    std::ifstream in(standard);
    const std::string salvate{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(salvate.find(R"("connettore.assistenti": true)"), std::string::npos) << salvate;
    EXPECT_NE(salvate.find("connettore.percorsoApp"), std::string::npos) << salvate;
}

TEST(OrvantoProcess, AKilledCopysExtraScreenIsOffBeforeTheNextCopyShowsAWindow) {
    Sessione sessione(TestXServer::Kind::dummy);
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto displays = Displays::x11(sessione.display());
    const auto before = displays->list();
    auto held = spawnChild({SCHERMO_RIMASTO, sessione.display()}, {}, false, true);
    ASSERT_GT(held.pid, 0);
    std::string said;
    const auto ready = lineStartingWith(held.output, "pronto", 60s, said);
    ::kill(held.pid, SIGKILL);
    ::waitpid(held.pid, nullptr, 0);
    ::close(held.output);
    ASSERT_TRUE(ready) << "the copy holding a screen did not turn it on: " << said;
    ASSERT_EQ(displays->list().size(), before.size() + 1);

    xcb_connection_t* c = xcb_connect(sessione.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    ASSERT_FALSE(modesOfOurs(c, root).empty());
    const std::uint32_t children = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &children);
    xcb_flush(c);

    auto app = sessione.avvia("app");
    const bool mapped = firstMapWithin(c, 60s);
    const auto modes = modesOfOurs(c, root);
    const auto now = displays->list();
    xcb_disconnect(c);
    ASSERT_TRUE(mapped) << app->log();
    EXPECT_TRUE(modes.empty()) << modes.front();
    EXPECT_EQ(now, before);
    EXPECT_NE(app->log().find("modo rimasto da un processo finito rimosso"), std::string::npos) << app->log();

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
}

TEST(OrvantoProcess, TwoCopiesStartedTogetherLeaveOneThatHasBothLinks) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // Both copies wait at one gate, which opens once both have arrived: they
    // start at the same moment.
    int gate[2], arrived[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(arrived, O_CLOEXEC), 0);
    auto a = sessione.alCancello("a", {"orvanto://estendi?da=a"}, {gate[0], arrived[1]});
    auto b = sessione.alCancello("b", {"orvanto://estendi?da=b"}, {gate[0], arrived[1]});
    ::close(gate[0]);
    ::close(arrived[1]);
    char marks[2];
    std::size_t read = 0;
    while (read < 2) {
        const ssize_t n = ::read(arrived[0], marks + read, 2 - read);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << "a copy did not reach the gate";
        read += static_cast<std::size_t>(n);
    }
    ::close(arrived[0]);
    ::close(gate[1]);

    // The loser hands over as soon as the winner takes its request, and exits.
    const auto end = Clock::now() + 15s;
    while (a->running() && b->running() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    Copia* winner = a->running() ? a.get() : b.get();
    Copia* loser = winner == a.get() ? b.get() : a.get();
    ASSERT_EQ(loser->exitWithin(1s), std::optional<int>(0)) << loser->log();
    ASSERT_TRUE(winner->running()) << winner->log();
    EXPECT_TRUE(winner->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://estendi?da=a", 15s)) << winner->log();
    EXPECT_TRUE(winner->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://estendi?da=b", 15s)) << winner->log();
    EXPECT_EQ(loser->log().find(avviata), std::string::npos) << loser->log();

    winner->signal(SIGTERM);
    EXPECT_EQ(winner->exitWithin(15s), std::optional<int>(0)) << winner->log();
}

TEST(OrvantoProcess, SecondLaunchWithoutADisplayHandsItsLinkButNotItsFlags) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::filesystem::path settings = std::filesystem::path(sessione.path()) / "config" / "orvanto";
    const std::filesystem::path standard = settings / "com%2Enorvel%2Eorvanto.json";
    std::filesystem::create_directories(settings);
    std::ofstream(standard) << R"({"connettore.comandiEsterni": true})";
    auto first = sessione.avvia("first");
    ASSERT_TRUE(first->logShowsWithin(avviata, 10s)) << first->log();

    auto second = sessione.avvia("second", {"--al-login", "orvanto://ferma"}, false);
    EXPECT_EQ(second->exitWithin(10s), std::optional<int>(0)) << second->log();
    EXPECT_TRUE(first->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://ferma", 5s)) << first->log();
    EXPECT_EQ(first->log().find("--al-login"), std::string::npos) << first->log();
    ASSERT_TRUE(first->running());

    // Nothing runs, so stopping is already so: one line in the activity log.
    const auto righe = [&] {
        std::ifstream file(standard);
        const auto json = nlohmann::json::parse(file, nullptr, false);
        std::vector<std::string> chiavi;
        if (json.is_object() && json.contains("connettore.registro") && json["connettore.registro"].is_array())
            for (const auto& riga : json["connettore.registro"])
                if (riga.contains("frase")) chiavi.push_back(riga["frase"].value("chiave", ""));
        return chiavi;
    };
    const auto end = Clock::now() + 15s;
    while (righe().empty() && Clock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(righe(), std::vector<std::string>{"connettore.registro.gia.cosi"});

    first->signal(SIGTERM);
    EXPECT_EQ(first->exitWithin(15s), std::optional<int>(0)) << first->log();
}

// A later launch returns as soon as the running copy has its request; one
// that asks for another role than the running copy's fails, and says so.
TEST(OrvantoProcess, SecondLaunchForAnotherRoleFailsAtOnceWithItsMessage) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto environment = [&](const std::string& role) {
        auto env = sessione.environment();
        env.push_back("ORVANTO_ROLE=" + role);
        return env;
    };
    const std::filesystem::path base = sessione.path();
    Copia first({}, environment("sender"), base / "first.log");
    ASSERT_TRUE(first.logShowsWithin("ORVANTO_ROLE=sender → avvio diretto", 30s)) << first.log();

    struct Case {
        const char* role;
        int status;
    };
    // The seconds from spawning `arguments` to its exit.
    auto timed = [&](const std::vector<std::string>& arguments, const std::string& role, const std::string& name,
                     int status) {
        const auto started = Clock::now();
        Copia copy(arguments, environment(role), base / (name + ".log"));
        EXPECT_EQ(copy.exitWithin(30s), std::optional<int>(status)) << copy.log();
        return std::pair{std::chrono::duration<double>(Clock::now() - started).count(), copy.log()};
    };
    for (const Case c : {Case{"receiver", 1}, Case{"sender", 0}}) {
        SCOPED_TRACE(c.role);
        // What starting and ending the program costs here, with no copy to ask.
        const double alone = timed({"--version"}, c.role, std::string("version-") + c.role, 0).first;
        const auto [took, log] = timed({}, c.role, std::string("second-") + c.role, c.status);
        std::cout << "a second launch as " << c.role << " returned after " << took << " s (" << alone
                  << " s for --version)\n";
        // Far below the 2 s a copy that quits is given; generous for a loaded machine.
        EXPECT_LT(took - alone, 1.5);
        const bool told = log.find("Orvanto is already running as sender and cannot start as receiver") !=
                              std::string::npos ||
                          log.find("Orvanto è già aperto nel ruolo sender e non può avviarsi nel ruolo receiver") !=
                              std::string::npos;
        EXPECT_EQ(told, c.status != 0) << log;
        EXPECT_EQ(log.find(avviata), std::string::npos) << log;
    }
    ASSERT_TRUE(first.running()) << first.log();
    first.signal(SIGTERM);
    EXPECT_EQ(first.exitWithin(15s), std::optional<int>(0)) << first.log();
}

// Shared settings that cannot be read start with Lockdown on, the damaged
// file kept aside, and the user told once where it went.
TEST(OrvantoProcess, UnreadableSharedSettingsStartWithLockdownOnAndOneNotice) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", "{\"lockdown.attivo\": false, \"network.allowWiFi\": tr"},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\x7f", 11)},
        {"empty", ""},
    };
    const std::vector<std::string> titles{"Impostazioni illeggibili: Lockdown attivato",
                                          "Unreadable settings: Lockdown turned on"};
    const std::string notice = "⚠️ Impostazioni condivise illeggibili → Lockdown attivo; copia conservata in ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sessione sessione;
        if (auto reason = sessione.skipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        const std::filesystem::path settings = std::filesystem::path(sessione.path()) / "config" / "orvanto";
        const std::filesystem::path shared = settings / "local%2Eorvanto%2Eshared.json";
        std::filesystem::create_directories(settings);
        std::ofstream(shared, std::ios::binary) << c.bytes;

        auto app = sessione.avvia("app");
        ASSERT_TRUE(app->logShowsWithin(notice, 30s)) << app->log();
        // Quit signals are listened to from here on.
        ASSERT_TRUE(app->logShowsWithin(avviata, 30s)) << app->log();
        const std::string log = app->log();
        const auto at = log.find(notice) + notice.size();
        const std::filesystem::path copy = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(copy.parent_path(), settings);
        std::ifstream kept(copy, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), c.bytes) << "the damaged file was not kept";
        std::ifstream rewritten(shared);
        const std::string now{std::istreambuf_iterator<char>(rewritten), {}};
        EXPECT_NE(now.find("\"lockdown.attivo\": true"), std::string::npos) << now;

        const auto end = Clock::now() + 30s;
        while (windowsNamed(sessione.display(), titles) == 0 && Clock::now() < end) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(windowsNamed(sessione.display(), titles), 1u) << "the notice is not on screen once";
        app->signal(SIGTERM);
        EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();

        // Told once: the next start reads Lockdown as stored, with no notice.
        auto again = sessione.avvia("again");
        ASSERT_TRUE(again->logShowsWithin(avviata, 30s)) << again->log();
        again->signal(SIGTERM);
        EXPECT_EQ(again->exitWithin(15s), std::optional<int>(0)) << again->log();
        EXPECT_EQ(again->log().find(notice), std::string::npos) << again->log();
        EXPECT_EQ(linesWith(app->log(), notice), 1u);
    }
}

TEST(OrvantoProcess, RelaunchedCopyWaitsForTheOldOneToQuitThenLaunches) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto old = sessione.avvia("old");
    ASSERT_TRUE(old->logShowsWithin(avviata, 10s)) << old->log();

    auto relaunched = sessione.avvia("relaunched", {"--dopo-cambio-lingua"});
    // Beyond the 2 s of an ordinary second launch it is still waiting.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(relaunched->running()) << relaunched->log();
    EXPECT_EQ(relaunched->log().find(avviata), std::string::npos) << relaunched->log();

    old->signal(SIGTERM);
    EXPECT_EQ(old->exitWithin(15s), std::optional<int>(0)) << old->log();
    EXPECT_TRUE(relaunched->logShowsWithin(avviata, 10s)) << relaunched->log();
    ASSERT_TRUE(relaunched->running());

    relaunched->signal(SIGTERM);
    EXPECT_EQ(relaunched->exitWithin(15s), std::optional<int>(0)) << relaunched->log();
}

TEST(OrvantoProcess, HelpPrintsTheUsageAndAnUnknownOptionStartsNothing) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto help = sessione.avvia("help", {"--help"});
    EXPECT_EQ(help->exitWithin(10s), std::optional<int>(0));
    EXPECT_NE(help->log().find("--help"), std::string::npos) << help->log();
    EXPECT_NE(help->log().find("orvanto://"), std::string::npos) << help->log();
    EXPECT_NE(help->log().find("ORVANTO_ROLE=sender|receiver"), std::string::npos) << help->log();

    auto first = sessione.avvia("first");
    ASSERT_TRUE(first->logShowsWithin(avviata, 10s)) << first->log();
    // Refused before anything starts: no link reaches the running copy.
    auto wrong = sessione.avvia("wrong", {"--estendi", "orvanto://ferma"});
    EXPECT_EQ(wrong->exitWithin(10s), std::optional<int>(2));
    EXPECT_NE(wrong->log().find("--estendi"), std::string::npos) << wrong->log();
    EXPECT_EQ(wrong->log().find(avviata), std::string::npos) << wrong->log();
    // Qt's own options still start it: as a second copy, it hands its link over.
    auto qt = sessione.avvia("qt", {"-platform", "xcb", "orvanto://estendi"});
    EXPECT_EQ(qt->exitWithin(10s), std::optional<int>(0)) << qt->log();
    EXPECT_TRUE(first->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://estendi", 5s)) << first->log();
    EXPECT_EQ(first->log().find("orvanto://ferma"), std::string::npos) << first->log();

    first->signal(SIGTERM);
    EXPECT_EQ(first->exitWithin(15s), std::optional<int>(0)) << first->log();
}

// With no session bus, nothing starts one for the application: libdbus runs
// /usr/bin/dbus-launch and GIO runs dbus-launch from PATH, and the bus
// daemon they start outlives the application. Here both find a stand-in
// that only notes that it ran, and no process of the session is left.
TEST(OrvantoProcess, WithoutASessionBusNoneIsStarted) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::filesystem::path base = sessione.path();
    const std::filesystem::path bin = base / "bin";
    const std::filesystem::path launched = base / "dbus-launch-ran";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(base / "overlay-work");
    std::ofstream(bin / "dbus-launch") << "#!/bin/sh\necho \"$@\" >> '" << launched.string() << "'\nexit 1\n";
    std::filesystem::permissions(bin / "dbus-launch", std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_exec);
    std::vector<std::string> environment;
    for (const auto& entry : sessione.environment()) {
        if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
        if (entry.starts_with("PATH=")) continue;
        environment.push_back(entry);
    }
    const char* path = std::getenv("PATH");
    environment.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
    environment.push_back("ORVANTO_TEST_CHILD=sovrapponi");
    environment.push_back("ORVANTO_TEST_SOPRA=" + bin.string());
    environment.push_back("ORVANTO_TEST_LAVORO=" + (base / "overlay-work").string());

    Copia app({}, environment, base / "app.log", std::nullopt, true);
    // The windows' libraries look for the bus before the first queued work
    // runs, and that work writes this line.
    const bool started = app.logShowsWithin(avviata, 10s);
    if (!started && app.exitWithin(0s) == std::optional<int>(125)) {
        GTEST_SKIP() << "no overlay over /usr/bin here: " << app.log();
    }
    ASSERT_TRUE(started) << app.log();
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitWithin(15s), std::optional<int>(0)) << app.log();
    EXPECT_FALSE(std::filesystem::exists(launched)) << "dbus-launch was started with: " << [&] {
        std::ifstream in(launched);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    const auto left = processesWith("HOME=" + (base / "home").string());
    EXPECT_TRUE(left.empty()) << "left running: " << left.front();
}

namespace {

// orvanto-mcp as an assistant starts it, in the session's environment: one
// JSON-RPC line out, one line back.
class Assistente {
public:
    explicit Assistente(const std::vector<std::string>& environment) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = spawnProcess({ORVANTO_MCP}, environment, {{0, in[0]}, {1, out[1]}});
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Assistente() {
        ::close(input_);
        ::close(output_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void manda(const nlohmann::json& richiesta) const {
        const std::string riga = richiesta.dump() + "\n";
        ASSERT_EQ(::write(input_, riga.data(), riga.size()), ssize_t(riga.size()));
    }
    // The next line, parsed; null when none came in time.
    nlohmann::json risposta() const {
        const auto riga = readLineWithin(output_, 30s);
        return riga ? nlohmann::json::parse(*riga, nullptr, false) : nlohmann::json();
    }
    nlohmann::json chiama(int id, const std::string& attrezzo,
                          const nlohmann::json& argomenti = nlohmann::json::object()) const {
        manda({{"jsonrpc", "2.0"},
               {"id", id},
               {"method", "tools/call"},
               {"params", {{"name", attrezzo}, {"arguments", argomenti}}}});
        return risposta();
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
};

// This session's orvanto with the connector on (and anonymous names, and
// `altre` settings), once its channel listens; none when it did not come up.
std::unique_ptr<Copia> conConnettore(const Sessione& sessione, std::vector<std::string> environment,
                                     const nlohmann::json& altre = nlohmann::json::object()) {
    const std::filesystem::path settings = std::filesystem::path(sessione.path()) / "config" / "orvanto";
    std::filesystem::create_directories(settings);
    nlohmann::json impostazioni{{"connettore.assistenti", true}, {"connettore.anonimi", true}};
    impostazioni.update(altre);
    std::ofstream(settings / "com%2Enorvel%2Eorvanto.json") << impostazioni.dump();
    auto app = std::make_unique<Copia>(std::vector<std::string>{}, environment,
                                       std::filesystem::path(sessione.path()) / "app.log");
    const auto socket = std::filesystem::path(sessione.path()) / "run" / "orvanto" / "connettore.sock";
    EXPECT_TRUE(app->logShowsWithin("Canale su " + socket.string(), 30s)) << app->log();
    return app;
}

const nlohmann::json inizializza = {
    {"jsonrpc", "2.0"},
    {"id", 1},
    {"method", "initialize"},
    {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", nlohmann::json::object()},
                {"clientInfo", {{"name", "prova"}}}}}};

// One call of a tool through orvanto-mcp to this session's orvanto, which
// then ends; null when the assistant was not answered.
nlohmann::json unaChiamata(const Sessione& sessione, const std::vector<std::string>& environment,
                           const std::string& attrezzo,
                           const nlohmann::json& argomenti = nlohmann::json::object()) {
    auto app = conConnettore(sessione, environment);
    Assistente assistente(environment);
    assistente.manda(inizializza);
    nlohmann::json risposta;
    if (assistente.risposta().contains("result")) risposta = assistente.chiama(2, attrezzo, argomenti);
    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
    return risposta;
}

} // namespace

TEST(OrvantoProcess, AnAssistantThroughOrvantoMcpReadsTheStatusAndReachesOnlyListedActions) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto app = conConnettore(sessione, sessione.environment());
    Assistente assistente(sessione.environment());
    assistente.manda(inizializza);
    ASSERT_TRUE(assistente.risposta().contains("result"));

    const auto primo = assistente.chiama(2, "get_status");
    const auto secondo = assistente.chiama(3, "get_status");
    ASSERT_TRUE(primo.contains("result")) << primo.dump();
    const auto& esito = primo["result"];
    EXPECT_EQ(esito["isError"], false);
    EXPECT_EQ(esito["content"][0]["text"], esito["structuredContent"]["summary"]);
    EXPECT_EQ(esito["structuredContent"]["lockdown"], false);
    EXPECT_EQ(esito["structuredContent"]["app"]["made_by_apple"], false);
    // Read afresh each time, with the same aliases.
    EXPECT_EQ(secondo["result"], esito);

    // The action reaches the executor under the call's own id: without a
    // name it starts nothing and lists the screens, or says why there are none.
    const auto azione = assistente.chiama(4, "extend_screen");
    EXPECT_EQ(azione["id"], 4);
    const auto& dati = azione["result"]["structuredContent"];
    EXPECT_EQ(dati["action"], "extend_screen") << azione.dump();
    EXPECT_TRUE(dati["result"] == "choose_device" || dati["result"] == "not_now" || dati["result"] == "already")
        << azione.dump();
    EXPECT_EQ(azione["result"]["content"][0]["text"], dati["summary"]);

    const auto nascosta = assistente.chiama(5, "become_monitor");
    EXPECT_EQ(nascosta["id"], 5);
    EXPECT_EQ(nascosta["error"]["message"], "Unknown tool: become_monitor") << nascosta.dump();

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
}

TEST(OrvantoProcess, AnAssistantAsksTheGuideInItalianHowToSendFiles) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto environment = sessione.environment();
    environment.push_back("LANGUAGE=it");
    const auto guida = unaChiamata(sessione, environment, "read_guide",
                                   {{"search", "come mando i file a un altro computer"}});
    ASSERT_TRUE(guida.contains("result")) << guida.dump();
    EXPECT_EQ(guida["result"]["isError"], false);
    const auto& risultati = guida["result"]["structuredContent"]["results"];
    ASSERT_FALSE(risultati.empty()) << guida.dump();
    EXPECT_EQ(risultati[0]["section"], "file_transfer") << guida.dump();
    EXPECT_TRUE(guida["result"]["content"][0]["text"].get<std::string>().starts_with(
        risultati[0]["text"].get<std::string>()));
}

// The reference MCP client library, where scripts/deps could install it: its
// Client over its stdio transport starts orvanto-mcp as an AI client does and
// meets this session's orvanto, every message passing the library's own
// validation (tests/mcp-sdk/client.mjs).
TEST(OrvantoProcess, TheReferenceClientLibraryListsTheToolsAndReadsTheStatusAndTheGuide) {
    std::string versione;
    if (runChild({"node", "--version"}, &versione) != 0) {
        GTEST_SKIP() << "node is not installed";
    }
    const std::filesystem::path script = CLIENTE_SDK_MCP;
    if (!std::filesystem::exists(script.parent_path() / "node_modules/@modelcontextprotocol/sdk/package.json")) {
        GTEST_SKIP() << "the reference MCP client is not installed (scripts/deps installs it with npm)";
    }
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto app = conConnettore(sessione, sessione.environment());
    int uscita[2];
    ASSERT_EQ(::pipe2(uscita, O_CLOEXEC), 0);
    const auto errori = std::filesystem::path(sessione.path()) / "node.log";
    const int log = ::open(errori.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t node = spawnProcess({"node", script.string(), ORVANTO_MCP}, sessione.environment(),
                                    {{1, uscita[1]}, {2, log}});
    ::close(uscita[1]);
    ::close(log);
    ASSERT_GT(node, 0);
    const auto riga = readLineWithin(uscita[0], 120s);
    ::close(uscita[0]);
    if (!riga) ::kill(node, SIGKILL);
    const int esito = waitForChild(node);
    const auto visto = nlohmann::json::parse(riga.value_or(""), nullptr, false);
    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
    std::ifstream scritti(errori);
    ASSERT_EQ(esito, 0) << "node " << versione << scritti.rdbuf() << app->log();
    ASSERT_TRUE(visto.is_object()) << riga.value_or("(no line)");

    // The library's newest version, which the server takes as it is.
    EXPECT_EQ(visto["protocolVersion"], "2025-11-25");
    EXPECT_EQ(visto["serverVersion"]["name"], "orvanto");
    EXPECT_FALSE(visto["instructions"].get<std::string>().empty());
    std::vector<std::string> catalogo;
    for (const auto& attrezzo : SessioneMCP::elencoAttrezzi()) catalogo.push_back(attrezzo["name"]);
    EXPECT_EQ(visto["tools"], catalogo);

    const auto& stato = visto["status"];
    EXPECT_EQ(stato["isError"], false) << stato.dump();
    EXPECT_EQ(stato["structuredContent"]["screen"], "idle") << stato.dump();
    EXPECT_EQ(stato["content"][0]["text"], stato["structuredContent"]["summary"]);

    const auto& guida = visto["guide"];
    EXPECT_EQ(guida["isError"], false) << guida.dump();
    std::set<std::string> sezioni;
    for (const auto& risultato : guida["structuredContent"]["results"]) sezioni.insert(risultato["section"]);
    EXPECT_TRUE(sezioni.contains("file_transfer")) << guida.dump();
}

TEST(OrvantoProcess, InLockdownGetStatusStillAnswersAndSaysSo) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto environment = sessione.environment();
    environment.push_back("ORVANTO_LOCKDOWN=1");
    const auto stato = unaChiamata(sessione, environment, "get_status");
    ASSERT_TRUE(stato.contains("result")) << stato.dump();
    EXPECT_EQ(stato["result"]["isError"], false);
    EXPECT_EQ(stato["result"]["structuredContent"]["lockdown"], true);
}

namespace {

// The codes diagnose lists, in order.
std::vector<std::string> problemi(const nlohmann::json& diagnosi) {
    std::vector<std::string> codici;
    for (const auto& problema : diagnosi["result"]["structuredContent"]["problems"])
        codici.push_back(problema["code"]);
    return codici;
}

// What get_settings and diagnose say of input, through orvanto-mcp, on this
// session's X server.
struct Permessi {
    nlohmann::json impostazioni;
    nlohmann::json diagnosi;
    nlohmann::json registro;
};

Permessi permessiDi(const Sessione& sessione) {
    auto app = conConnettore(sessione, sessione.environment());
    Assistente assistente(sessione.environment());
    assistente.manda(inizializza);
    EXPECT_TRUE(assistente.risposta().contains("result"));
    Permessi letti{assistente.chiama(2, "get_settings"), assistente.chiama(3, "diagnose"),
                   assistente.chiama(4, "read_log", {{"feature", "Mirror"}})};
    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
    return letti;
}

} // namespace

TEST(OrvantoProcess, AnAssistantReadsTheSettingsWithInputAvailableOnAnXServerWithXTest) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const auto letti = permessiDi(sessione);
    const auto& impostazioni = letti.impostazioni["result"];
    ASSERT_EQ(impostazioni["isError"], false) << letti.impostazioni.dump();
    EXPECT_EQ(impostazioni["structuredContent"]["permissions"]["accessibility"], true);
    EXPECT_EQ(impostazioni["structuredContent"]["permissions"]["screen_recording"], true);
    EXPECT_EQ(impostazioni["structuredContent"]["assistant_can_change"].size(), 3u);
    EXPECT_EQ(letti.diagnosi["result"]["isError"], false) << letti.diagnosi.dump();
    const auto codici = problemi(letti.diagnosi);
    EXPECT_EQ(std::count(codici.begin(), codici.end(), "permission"), 0) << letti.diagnosi.dump();
    EXPECT_EQ(letti.registro["result"]["isError"], true) << letti.registro.dump();
    EXPECT_EQ(letti.registro["result"]["structuredContent"]["error"], "unknown_feature");
}

TEST(OrvantoProcess, OnAnXServerWithoutXTestGetSettingsAndDiagnoseTellInputIsMissing) {
    Sessione sessione(TestXServer::Kind::xvfb, {"-extension", "XTEST"});
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const auto letti = permessiDi(sessione);
    ASSERT_EQ(letti.impostazioni["result"]["isError"], false) << letti.impostazioni.dump();
    EXPECT_EQ(letti.impostazioni["result"]["structuredContent"]["permissions"]["accessibility"], false);
    const auto codici = problemi(letti.diagnosi);
    EXPECT_EQ(std::count(codici.begin(), codici.end(), "permission"), 1) << letti.diagnosi.dump();
}

namespace {

// A session whose orvanto has a session bus with a file manager of ours and
// the recording mail program first on PATH, its logs under its home.
struct SessioneDiSupporto {
    SessioneDiSupporto() : posta(std::filesystem::path(sessione.path()) / "posta" / "bin", {"xdg-email"}) {
        if (!sessione.skipReason().empty() || !bus.running()) return;
        bus.useAsSessionBus();
        fileManager = std::make_unique<TestFileManager1>();
    }
    std::string skipReason() const {
        if (auto motivo = sessione.skipReason(); !motivo.empty()) return motivo;
        if (!bus.running()) return bus.failure();
        return fileManager->running() ? "" : "the test file manager did not take its name";
    }
    std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
        auto env = sessione.environment();
        std::erase_if(env, [](const std::string& v) { return v.starts_with("XDG_STATE_HOME=") || v.starts_with("PATH="); });
        const char* path = std::getenv("PATH");
        env.push_back(posta.path(path ? path : "/usr/bin:/bin"));
        env.push_back("XDG_STATE_HOME=" + (std::filesystem::path(sessione.path()) / "home/.local/state").string());
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    std::filesystem::path logs() const { return std::filesystem::path(sessione.path()) / "home/.local/state/Orvanto/logs"; }

    TestBus bus;
    Sessione sessione;
    // The recording xdg-email.
    ProgrammiCheRegistrano posta;
    std::unique_ptr<TestFileManager1> fileManager;
};

// The names of the logs in `cartella`.
std::set<std::string> nomiLog(const std::filesystem::path& cartella) {
    std::error_code e;
    std::set<std::string> nomi;
    for (std::filesystem::directory_iterator voce(cartella, e), fine; !e && voce != fine; voce.increment(e))
        if (voce->path().extension() == ".log") nomi.insert(voce->path().filename().string());
    return nomi;
}

// The one log of `dopo` that `prima` lacks; empty unless there is exactly one.
std::string nuovoLog(const std::set<std::string>& prima, const std::set<std::string>& dopo) {
    std::vector<std::string> nuovi;
    std::set_difference(dopo.begin(), dopo.end(), prima.begin(), prima.end(), std::back_inserter(nuovi));
    return nuovi.size() == 1 ? nuovi[0] : std::string();
}

} // namespace

TEST(OrvantoProcess, AnAssistantRecordsADiagnosticLogShowsItAndPreparesTheSupportMail) {
    SessioneDiSupporto s;
    if (auto reason = s.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto app = conConnettore(s.sessione, s.environment());
    Assistente assistente(s.environment());
    assistente.manda(inizializza);
    ASSERT_TRUE(assistente.risposta().contains("result"));

    const auto avvio = assistente.chiama(2, "start_diagnostic_log");
    const auto& dati = avvio["result"]["structuredContent"];
    ASSERT_EQ(dati["result"], "done") << avvio.dump();
    EXPECT_EQ(avvio["result"]["isError"], false);
    const std::string nome = nuovoLog({}, nomiLog(s.logs()));
    ASSERT_TRUE(nome.starts_with("diagnostic-")) << nome;
    EXPECT_EQ(dati["log"], nome) << avvio.dump();
    EXPECT_EQ(dati["menu_item"], "Diagnostic Log");

    const auto fermo = assistente.chiama(3, "stop_diagnostic_log");
    EXPECT_EQ(fermo["result"]["structuredContent"]["result"], "done") << fermo.dump();
    EXPECT_EQ(fermo["result"]["structuredContent"]["log"], nome);
    const auto mostrati = s.fileManager->mostrati(1, 30s);
    ASSERT_EQ(mostrati.size(), 1u);
    EXPECT_EQ(mostrati[0], "file://" + (s.logs() / nome).string());

    // With a capture running, the mail stops it and attaches that file.
    const auto primi = nomiLog(s.logs());
    EXPECT_EQ(assistente.chiama(4, "start_diagnostic_log")["result"]["structuredContent"]["result"], "done");
    const std::string secondo = nuovoLog(primi, nomiLog(s.logs()));
    ASSERT_FALSE(secondo.empty());
    const auto mail = assistente.chiama(5, "prepare_support_email", {{"description", "The screen stays black."}});
    const auto& datiMail = mail["result"]["structuredContent"];
    ASSERT_EQ(datiMail["result"], "done") << mail.dump();
    EXPECT_EQ(datiMail["attached"], true);
    EXPECT_EQ(datiMail["log"], secondo);
    const auto avvii = s.posta.avviiDi("xdg-email");
    ASSERT_EQ(avvii.size(), 1u);
    const auto& argv = avvii[0];
    ASSERT_EQ(argv.size(), 8u);
    EXPECT_EQ(argv[0], "--utf8");
    EXPECT_EQ(argv[1], "--subject");
    EXPECT_EQ(argv[2], "Orvanto — " + secondo);
    EXPECT_EQ(argv[3], "--body");
    EXPECT_EQ(argv[5], "--attach");
    EXPECT_EQ(argv[6], (s.logs() / secondo).string());
    EXPECT_EQ(argv[7], datiMail["to"]);
    // The description, a blank line, then "—", the two machine lines, the
    // file's name and its whole path for a mail program that drops the file.
    std::vector<std::string> righe;
    std::istringstream corpo(argv[4]);
    for (std::string riga; std::getline(corpo, riga);) righe.push_back(riga);
    ASSERT_EQ(righe.size(), 7u) << argv[4];
    EXPECT_EQ(righe[0], "The screen stays black.");
    EXPECT_EQ(righe[1], "");
    EXPECT_EQ(righe[2], "—");
    EXPECT_FALSE(righe[3].empty());
    EXPECT_FALSE(righe[4].empty());
    EXPECT_EQ(righe[5], secondo);
    EXPECT_EQ(righe[6], "~/.local/state/Orvanto/logs/" + secondo);

    // A mail program that takes nothing: still done, the file shown instead.
    s.posta.esce(3);
    const auto senza = assistente.chiama(6, "prepare_support_email");
    EXPECT_EQ(senza["result"]["structuredContent"]["result"], "done") << senza.dump();
    EXPECT_EQ(senza["result"]["structuredContent"]["attached"], false);
    const auto ancora = s.fileManager->mostrati(2, 30s);
    ASSERT_EQ(ancora.size(), 2u);
    EXPECT_EQ(ancora[1], "file://" + (s.logs() / secondo).string());

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
}

TEST(OrvantoProcess, InLockdownTheSupportActionsStartNothing) {
    SessioneDiSupporto s;
    if (auto reason = s.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto app = conConnettore(s.sessione, s.environment({"ORVANTO_LOCKDOWN=1"}));
    Assistente assistente(s.environment());
    assistente.manda(inizializza);
    ASSERT_TRUE(assistente.risposta().contains("result"));
    int id = 2;
    for (const char* azione : {"start_diagnostic_log", "stop_diagnostic_log", "prepare_support_email"}) {
        const auto risposta = assistente.chiama(id++, azione);
        EXPECT_EQ(risposta["result"]["structuredContent"]["result"], "not_now") << azione << risposta.dump();
        EXPECT_EQ(risposta["result"]["isError"], true);
    }
    EXPECT_TRUE(nomiLog(s.logs()).empty());
    EXPECT_TRUE(s.posta.avvii().empty());
    EXPECT_TRUE(s.fileManager->mostrati(1, 1s).empty());
    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
}

namespace {

// A session whose orvanto's windows are read through an accessibility bus of
// their own and pressed by XTest, under openbox, in English.
struct SessioneAccessibile {
    SessioneAccessibile() {
        if (!sessione.skipReason().empty() || !bus.running()) return;
        finestre = std::make_unique<TestWindowManager>(sessione.display());
        lettore = std::make_unique<AccessibilityReader>(bus.sessionBus());
        schermo = std::make_unique<ScreenReader>(sessione.display());
        tastiera = std::make_unique<TestKeyboard>(sessione.display());
    }
    std::string skipReason() const {
        if (auto motivo = sessione.skipReason(); !motivo.empty()) return motivo;
        if (!bus.running()) return bus.failure();
        if (!finestre->running()) return "openbox: " + finestre->failure();
        return lettore->connected() ? "" : lettore->failure();
    }
    std::vector<std::string> environment() const {
        auto env = sessione.environment();
        std::erase_if(env, [](const std::string& v) {
            for (const char* nome : {"DBUS_SESSION_BUS_ADDRESS=", "AT_SPI_BUS_ADDRESS=", "LANG=", "LANGUAGE=",
                                     "LC_ALL=", "QT_SCALE_FACTOR=", "QT_ENABLE_HIGHDPI_SCALING="})
                if (v.starts_with(nome)) return true;
            return false;
        });
        env.insert(env.end(), {"DBUS_SESSION_BUS_ADDRESS=" + bus.sessionBus(), "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                               "QT_ENABLE_HIGHDPI_SCALING=0", "LANG=en_GB.UTF-8", "LANGUAGE=en"});
        return env;
    }
    // The showing top-level window titled `titolo`.
    std::optional<AccessibleNode> finestra(const std::string& titolo, Clock::duration limite) {
        return lettore->waitFor(
            [&](const AccessibleNode& n) { return n.depth == 2 && n.name == titolo && n.showing(); }, limite);
    }
    // Whether no window titled `titolo` shows any more, within `limite`.
    bool chiusa(const std::string& titolo, Clock::duration limite) {
        const auto fine = Clock::now() + limite;
        while (!lettore->windows(titolo).empty()) {
            if (Clock::now() >= fine) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }
    // The showing node named `nome` with `ruolo` in the window titled `titolo`.
    std::optional<AccessibleNode> nodo(const std::string& titolo, const std::string& nome,
                                       std::uint32_t ruolo = AccessibleNode::pushButton) {
        for (const auto& f : lettore->windows(titolo))
            for (const auto& n : f)
                if (n.depth > 2 && n.name == nome && n.role == ruolo && n.showing()) return n;
        return std::nullopt;
    }
    // Whether the X server's focus, where keys go, holds on the window titled
    // `titolo` (and the application's name after it) for a second on end
    // within `limite`: the window manager may still hand it back to where it was.
    bool fuocoSu(const std::string& titolo, Clock::duration limite) {
        xcb_connection_t* x = xcb_connect(sessione.display().c_str(), nullptr);
        const auto fine = Clock::now() + limite;
        std::optional<Clock::time_point> da;
        bool tenuto = false;
        while (!tenuto && Clock::now() < fine) {
            auto* r = xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr);
            const xcb_window_t fuoco = r ? r->focus : static_cast<xcb_window_t>(XCB_NONE);
            std::free(r);
            const auto finestre = schermo->windows();
            const bool su = std::any_of(finestre.begin(), finestre.end(),
                                        [&](const ShownWindow& w) { return w.id == fuoco && w.name.starts_with(titolo); });
            if (!su) da.reset();
            else if (!da) da = Clock::now();
            tenuto = da && Clock::now() - *da >= 1s;
            std::this_thread::sleep_for(50ms);
        }
        xcb_disconnect(x);
        return tenuto;
    }
    void premi(const AccessibleNode& nodo) {
        const AccessibleNode fermo = lettore->still(nodo);
        schermo->click(fermo.centreX(), fermo.centreY());
    }

    AccessibilityBus bus;
    Sessione sessione;
    std::unique_ptr<TestWindowManager> finestre;
    std::unique_ptr<AccessibilityReader> lettore;
    std::unique_ptr<ScreenReader> schermo;
    std::unique_ptr<TestKeyboard> tastiera;
};

// A stored setting of the session's orvanto once it reads `atteso` within `limite`.
nlohmann::json impostazioneEntro(const Sessione& sessione, const std::string& chiave, const nlohmann::json& atteso,
                                 Clock::duration limite) {
    const auto file = std::filesystem::path(sessione.path()) / "config" / "orvanto" / "com%2Enorvel%2Eorvanto.json";
    const auto fine = Clock::now() + limite;
    nlohmann::json valore;
    for (;;) {
        std::ifstream in(file);
        const auto tutto = nlohmann::json::parse(in, nullptr, false);
        valore = tutto.is_object() && tutto.contains(chiave) ? tutto[chiave] : nlohmann::json();
        if (valore == atteso || Clock::now() >= fine) return valore;
        std::this_thread::sleep_for(100ms);
    }
}

nlohmann::json chiamataAttrezzo(int id, const std::string& attrezzo, const nlohmann::json& argomenti) {
    return {{"jsonrpc", "2.0"},
            {"id", id},
            {"method", "tools/call"},
            {"params", {{"name", attrezzo}, {"arguments", argomenti}}}};
}

} // namespace

TEST(OrvantoProcess, AnAssistantsExitEdgeIsPutToTheUserAllowedByAClickAndStored) {
    SessioneAccessibile s;
    if (auto reason = s.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto app = conConnettore(s.sessione, s.environment());
    Assistente assistente(s.environment());
    auto inizio = inizializza;
    inizio["params"]["clientInfo"]["name"] = "claude-ai";
    assistente.manda(inizio);
    ASSERT_TRUE(assistente.risposta().contains("result"));

    // The client's name quoted in the title; allowed always is offered.
    const std::string titolo = "\u201c" "Claude" "\u201d asks to change the exit edge";
    assistente.manda(chiamataAttrezzo(2, "set_exit_edge", {{"edge", " LEFT "}}));
    ASSERT_TRUE(s.finestra(titolo, 30s)) << s.lettore->dump() << app->log();
    EXPECT_TRUE(s.nodo(titolo, "Always allow")) << s.lettore->dump();
    const auto consenti = s.nodo(titolo, "Allow");
    ASSERT_TRUE(consenti) << s.lettore->dump();
    s.premi(*consenti);
    const auto fatto = assistente.risposta();
    EXPECT_EQ(fatto["id"], 2);
    const auto& dati = fatto["result"]["structuredContent"];
    EXPECT_EQ(dati["result"], "done") << fatto.dump();
    EXPECT_EQ(dati["edge"], "left");
    EXPECT_EQ(fatto["result"]["isError"], false);
    EXPECT_EQ(impostazioneEntro(s.sessione, "controllo.bordo", "sinistro", 15s), "sinistro");

    ASSERT_TRUE(s.chiusa(titolo, 15s)) << s.lettore->dump();

    // One question at a time: another request while it is open is busy at once.
    assistente.manda(chiamataAttrezzo(3, "set_exit_edge", {{"edge", "right"}}));
    const auto aperta = s.finestra(titolo, 30s);
    ASSERT_TRUE(aperta) << s.lettore->dump();
    const auto occupato = assistente.chiama(4, "set_corner_widget", {{"size", "large"}});
    EXPECT_EQ(occupato["id"], 4);
    EXPECT_EQ(occupato["result"]["structuredContent"]["result"], "busy") << occupato.dump();

    // Escape, in the window a hand clicked into, is the last button's answer.
    const auto testa = s.nodo(titolo, titolo, AccessibleNode::label);
    ASSERT_TRUE(testa) << s.lettore->dump();
    s.premi(*testa);
    ASSERT_TRUE(s.fuocoSu(titolo, 20s)) << "the question does not hold the X server's focus";
    s.tastiera->chord({s.tastiera->keyOf(0xff1b)});
    const auto negato = assistente.risposta();
    EXPECT_EQ(negato["id"], 3);
    EXPECT_EQ(negato["result"]["structuredContent"]["result"], "declined") << negato.dump();
    EXPECT_EQ(impostazioneEntro(s.sessione, "controllo.bordo", "sinistro", 1s), "sinistro");

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
}

TEST(OrvantoProcess, AnAssistantOpensTheGuideOnTheSectionItNames) {
    SessioneAccessibile s;
    if (auto reason = s.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // The first launch's guide already seen: the one window of the guide is the assistant's.
    auto app = conConnettore(s.sessione, s.environment(), {{"guida.4_0.mostrata", true}});
    Assistente assistente(s.environment());
    auto inizio = inizializza;
    inizio["params"]["clientInfo"]["name"] = "claude-ai";
    assistente.manda(inizio);
    ASSERT_TRUE(assistente.risposta().contains("result"));
    EXPECT_TRUE(s.lettore->windows("Orvanto Guide").empty()) << s.lettore->dump();

    // Never asked: it opens a window of this application, nothing more.
    const auto aperta = assistente.chiama(2, "open_guide", {{"section", "file_transfer"}});
    EXPECT_EQ(aperta["result"]["structuredContent"],
              (nlohmann::json{{"action", "open_guide"},
                              {"result", "done"},
                              {"section", "file_transfer"},
                              {"summary", "The guide is open: File transfer."}}))
        << aperta.dump();
    // The guide's window, on that section's page.
    ASSERT_TRUE(s.finestra("Orvanto Guide", 30s)) << s.lettore->dump() << app->log();
    const auto fine = Clock::now() + 30s;
    while (!s.nodo("Orvanto Guide", "File transfer", AccessibleNode::label) && Clock::now() < fine)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(s.nodo("Orvanto Guide", "File transfer", AccessibleNode::label)) << s.lettore->dump();

    app->signal(SIGTERM);
    EXPECT_EQ(app->exitWithin(15s), std::optional<int>(0)) << app->log();
}
