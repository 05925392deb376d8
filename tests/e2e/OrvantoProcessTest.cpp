// Real orvanto processes on a private X server, each test with its own home,
// settings and runtime folder: one copy per session, links handed to the
// running copy, and the ordered shutdown on SIGTERM.

#include "platform/displays/TestXServer.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace orvanto;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// One orvanto process, its standard output and error in a file; killed if a
// test leaves it running.
class Copia {
public:
    Copia(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          std::filesystem::path log)
        : log_(std::move(log)) {
        std::vector<std::string> words{ORVANTO_EXECUTABLE};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, ORVANTO_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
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
    Sessione() {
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

private:
    TestXServer x_{TestXServer::Kind::xvfb};
    TemporaryFolder folder_;
};

constexpr auto avviata = "=== Orvanto ";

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
        "MotoreTrasferimento.ferma",
        "MotoreControllo.stacca",
        "MotoreControllo.spegni",
        "MotoreSpecchio.chiudiTutti",
        "MotoreSchermo.chiudiPerUscita",
        "AttesaSchermo.termina",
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

TEST(OrvantoProcess, TwoCopiesStartedTogetherLeaveOneThatHasBothLinks) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // A first run loads the executable, so that the two starts below are
    // not held apart by the disk.
    ASSERT_EQ(sessione.avvia("version", {"--version"})->exitWithin(10s), std::optional<int>(0));
    const auto start = Clock::now();
    auto a = sessione.avvia("a", {"orvanto://estendi?da=a"});
    auto b = sessione.avvia("b", {"orvanto://estendi?da=b"});
    ASSERT_LT(Clock::now() - start, 10ms) << "the two copies did not start within 10 ms";

    // The loser waits 2 s for the winner to go, then hands over and exits.
    const auto end = Clock::now() + 15s;
    while (a->running() && b->running() && Clock::now() < end) std::this_thread::sleep_for(20ms);
    Copia* winner = a->running() ? a.get() : b.get();
    Copia* loser = winner == a.get() ? b.get() : a.get();
    ASSERT_EQ(loser->exitWithin(1s), std::optional<int>(0)) << loser->log();
    ASSERT_TRUE(winner->running()) << winner->log();
    EXPECT_TRUE(winner->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://estendi?da=a", 5s)) << winner->log();
    EXPECT_TRUE(winner->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://estendi?da=b", 5s)) << winner->log();
    EXPECT_EQ(loser->log().find(avviata), std::string::npos) << loser->log();

    winner->signal(SIGTERM);
    EXPECT_EQ(winner->exitWithin(15s), std::optional<int>(0)) << winner->log();
}

TEST(OrvantoProcess, SecondLaunchWithoutADisplayHandsItsLinkButNotItsFlags) {
    Sessione sessione;
    if (auto reason = sessione.skipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    auto first = sessione.avvia("first");
    ASSERT_TRUE(first->logShowsWithin(avviata, 10s)) << first->log();

    auto second = sessione.avvia("second", {"--opzione-della-seconda", "orvanto://estendi"}, false);
    EXPECT_EQ(second->exitWithin(10s), std::optional<int>(0)) << second->log();
    EXPECT_TRUE(first->logShowsWithin("🔗 Indirizzo ricevuto: orvanto://estendi", 5s)) << first->log();
    EXPECT_TRUE(first->logShowsWithin("Comandi.ricevi: ", 5s)) << first->log();
    const std::string log = first->log();
    const auto received = log.find("Comandi.ricevi: ");
    ASSERT_NE(received, std::string::npos);
    EXPECT_NE(log.substr(received, log.find('\n', received) - received).find("orvanto://estendi"), std::string::npos)
        << log;
    EXPECT_EQ(first->log().find("--opzione-della-seconda"), std::string::npos) << first->log();
    ASSERT_TRUE(first->running());

    first->signal(SIGTERM);
    EXPECT_EQ(first->exitWithin(15s), std::optional<int>(0)) << first->log();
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
