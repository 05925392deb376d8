// The processes that tests start for themselves (X servers, a window
// manager, private buses, the avahi sandbox and its daemons) end with the
// test process however it ends. Each case starts one in a child test process
// and kills that child with SIGKILL, as a time limit does. This process
// adopts whatever the child leaves (it is the subreaper of its descendants),
// so each leftover would be its own child: the case holds once it has none.

#include "platform/displays/TestXServer.hpp"
#include "platform/session/TestBus.hpp"
#include "support/AvahiSandbox.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestWindowManager.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr const char* sandbox = ORVANTO_SOURCE_DIR "/scripts/avahi-sandbox";

// In a child: starts the helper named `role`, says "ready" (with an X
// server's folder and name) or "skip <why>", and keeps the helper until its
// standard input ends, unless it is killed first.
[[noreturn]] void holdHelper(std::string_view role) {
    // The helpers inherit this process's output, which the parent reads
    // (openbox writes a notice there): the answer alone goes to the parent.
    const int answer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    std::string said;
    {
        std::unique_ptr<TestXServer> server;
        std::unique_ptr<TestWindowManager> manager;
        std::unique_ptr<TestBus> bus;
        std::optional<RestartedAvahiDaemon> daemon;
        ChildProcess helper;
        if (role == "xvfb" || role == "xorg" || role == "openbox") {
            server = std::make_unique<TestXServer>(role == "xorg" ? TestXServer::Kind::dummy
                                                                  : TestXServer::Kind::xvfb);
            if (server->running() && role == "openbox")
                manager = std::make_unique<TestWindowManager>(server->name());
            if (!server->running())
                said = "skip " + server->failure();
            else if (manager && !manager->running())
                said = "skip " + manager->failure();
            else
                said = "ready " + server->folder().string() + " " + server->name();
        } else if (role == "bus") {
            bus = std::make_unique<TestBus>();
            said = bus->running() ? "ready" : "skip " + bus->failure();
        } else if (role == "sandbox" || role == "sandboxed_test") {
            // Held open as TwoMachines holds it, or running a test as
            // runInsideAvahiSandbox does, one that restarts the daemon.
            helper = role == "sandbox" ? spawnChild({sandbox, "--hold"}, {}, true, true)
                                       : spawnChild({sandbox, ownExecutable(), "--gtest_filter=-*"},
                                                    {"ORVANTO_TEST_CHILD=restarted_daemon"}, true, true);
            said = readLineWithin(helper.output, 60s).value_or("no answer from the sandbox");
            // Its own lines say why it cannot be made here.
            if (said.rfind("avahi-sandbox: ", 0) == 0) said = "skip " + said;
        } else if (role == "restarted_daemon") {
            daemon.emplace();
            said = daemon->running() ? "ready" : "skip " + daemon->failure();
        }
        ::dprintf(answer, "%s\n", said.c_str());
        char byte;
        ssize_t n;
        while ((n = ::read(STDIN_FILENO, &byte, 1)) > 0 || (n < 0 && errno == EINTR)) {
        }
        if (helper.input >= 0) ::close(helper.input);
        if (helper.pid > 0) waitForChild(helper.pid);
    }
    std::exit(0);
}

const bool helperChild = [] {
    const char* role = std::getenv("ORVANTO_TEST_CHILD");
    if (!role) return false;
    // What it starts is no helper child itself unless told so.
    const std::string named = role;
    ::unsetenv("ORVANTO_TEST_CHILD");
    holdHelper(named);
}();

// While it lives, this process adopts the orphans of its descendants.
class Adopter {
public:
    Adopter() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Adopter() {
        // What a failed case left is ended here, not left to the machine.
        for (pid_t pid : children()) ::kill(pid, SIGKILL);
        reapAllWithin(10s);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Adopter(const Adopter&) = delete;
    Adopter& operator=(const Adopter&) = delete;

    // True once this process has no child left, every one reaped, within `limit`.
    static bool reapAllWithin(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
            if (pid < 0 && errno == ECHILD) return true;
            if (pid > 0) continue;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    // The command lines of this process's children, one a line.
    static std::string left() {
        std::string text;
        for (pid_t pid : children()) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
            std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::replace(line.begin(), line.end(), '\0', ' ');
            text += std::to_string(pid) + ": " + line + "\n";
        }
        return text;
    }

private:
    static std::vector<pid_t> children() {
        std::vector<pid_t> found;
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(it->path() / "stat");
            std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // "pid (command) state ppid ...": the command may hold spaces and parentheses.
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 1));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == ::getpid()) found.push_back(std::stoi(name));
        }
        return found;
    }
};

// A helper held by a child test process, started as its test would.
struct Held {
    ChildProcess child;
    std::string said;

    explicit Held(const std::string& role) {
        child = spawnChild({ownExecutable(), "--gtest_filter=-*"}, {"ORVANTO_TEST_CHILD=" + role}, true,
                           true);
        said = child.pid > 0 ? readLineWithin(child.output, 90s).value_or("no answer") : "cannot be started";
    }
    ~Held() {
        if (child.input >= 0) ::close(child.input);
        if (child.output >= 0) ::close(child.output);
        if (child.pid > 0) waitForChild(child.pid);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    void kill() {
        ::kill(child.pid, SIGKILL);
        waitForChild(child.pid);
        child.pid = -1;
    }
    // The X server's folder and name, for the helpers that have one.
    std::string word(std::size_t index) const {
        std::istringstream words(said);
        std::string word;
        for (std::size_t i = 0; i <= index; ++i) words >> word;
        return word;
    }
};

bool serverAnswers(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const bool answers = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return answers;
}

class HelperProcesses : public ::testing::TestWithParam<const char*> {};

TEST_P(HelperProcesses, NoneOutlivesAKilledTestProcess) {
    Adopter adopter;
    Held held(GetParam());
    if (held.said.rfind("skip ", 0) == 0) GTEST_SKIP() << held.said.substr(5);
    ASSERT_EQ(held.said.rfind("ready", 0), 0u) << held.said;
    held.kill();
    EXPECT_TRUE(Adopter::reapAllWithin(30s)) << "left running:\n" << Adopter::left();

    // An X server's folder stays after the kill until the next server made
    // finds its lock free.
    const std::filesystem::path folder = held.word(1);
    if (folder.empty()) return;
    TestXServer next(TestXServer::Kind::xvfb);
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelperProcesses,
                         ::testing::Values("xvfb", "xorg", "openbox", "bus", "sandbox", "sandboxed_test"),
                         [](const auto& info) { return std::string(info.param); });

TEST(HelperProcessesFolders, ARunningServersFolderIsKeptAndGoesWhenItStops) {
    Held other("xvfb");
    if (other.said.rfind("skip ", 0) == 0) GTEST_SKIP() << other.said.substr(5);
    ASSERT_EQ(other.said.rfind("ready", 0), 0u) << other.said;
    const std::filesystem::path folder = other.word(1);

    // As another test running at the same time would.
    TestXServer next(TestXServer::Kind::xvfb);
    EXPECT_TRUE(std::filesystem::exists(folder / "server.log")) << folder;
    EXPECT_TRUE(serverAnswers(other.word(2)));

    ::close(other.child.input);
    other.child.input = -1;
    EXPECT_EQ(waitForChild(other.child.pid), 0);
    other.child.pid = -1;
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

} // namespace
} // namespace orvanto
